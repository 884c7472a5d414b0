// PtSearchCategory: one search type's section of the party search list: a header that
// opens and closes it (remembered in the type's pref) and a selectable list of the type's
// advertisements, keyed by search id, filtered by language and sorted by relation.
//
// The counts are kept beside the list and follow every add, removal and filter change,
// so the header's numbers and the search list's visibility test read them without a walk.
#include "Game/Ui/Game/Party/PtSearch.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstHero.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlSmall.h"
#include "Game/Ui/Game/Party/PtUtil.h"

#include <vector>

namespace PtSearchCategoryLocal {

// Serves the messages of one category frame: the frame procedure finds the frame's instance and
// hands it the request, and the instance acts on two child frames, a header and a list whose child
// codes are the search ids. Filter and sort read relations through the shared table s_sources, so
// a relation must have changed there before the category is told of it. Adds, removals and filter
// changes update two counts, from which the header text is built. In the other direction, child
// notifications become pref writes or notifications to the parent.
constexpr uint32_t HEADER_STYLES = 0x300, LIST_STYLES = 0x4200;
constexpr uint32_t HEADER_MSG_OPEN = 72, HEADER_MSG_TEXT = 73, HEADER_NOTIFY_OPEN = 6;
constexpr uint32_t LIST_NOTIFY_ITEM = 6, LIST_NOTIFY_DESELECTED = 7, LIST_NOTIFY_SELECTED = 8;
constexpr uint32_t ENTRY_NOTIFY_ACTIVATE = 8;
constexpr uint32_t STR_HEADER_ALL = 57884, STR_HEADER_SOME = 57885;
// A message private to this module: PtSearchCategoryGetCounts sends it to obtain the instance
// behind a frame. It lies far from the public category messages, 70 to 82.
constexpr uint32_t COUNTS_QUERY = 0x7FFFFF21;

// Indexed by search type, so the order matters: type 0 uses pref 39 and type 4 uses pref 38.
const unsigned s_typePrefs[] = {39, 40, 41, 42, 38};

// ---- the game's sources ----
const PtSearchSources s_gameSources = {
    [](uint32_t id) { return PartyCliSearchGet(id); },
    [] { return PartyCliSearchGetOwnId(); },
    [](uint32_t id) { return PartyCliSearchIsRequestReceived(id) != 0; },
    [](uint32_t id) { return PartyCliSearchIsRequestSent(id) != 0; },
    [] { return MissionCliGetDistrict(); },
    [] { return MissionCliGetDistrictLanguage(); },
    [](unsigned pref) { return PrefGetFlag(pref); },
    [](unsigned pref, uint32_t value) { PrefSetFlag(pref, value); },
    [] { return PrefGetChatFilterLevel(); },
    [](char16_t* text, unsigned level) { ChatFilterApply(text, level); },
    [] { return PartyCliIsAltMode() != 0; },
    [](uint32_t language, bool full) {
        return full ? LangGetNameTextId((int)language) : LangGetAltNameId((int)language);
    },
    [](uint32_t hero) { return CharCliHeroDataGet(hero); },
    [](uint32_t hero) { return hero && hero < HEROES ? ConstHeroGetClientData(hero)->text[0] : 0u; },
    [](uint32_t agent) { return CharCliAgentGetName(agent); },
};
// One table serves all categories. PtSearchSetSources turns null into the game's table, so the
// code here calls through the pointer without testing it.
const PtSearchSources* s_sources = &s_gameSources;

// A null message reads as 0, which names no entry: an add is then refused and a selection is
// cleared.
uint32_t Word(const void* msg) {
    return msg ? *(const uint32_t*)msg : 0;
}

// The state of one category frame. It keeps no list of entries of its own: the list's child frames
// are the record, and lookups go through them by search id.
class CPtSearchCategory final : public CCtlInstance {
public:
    uint32_t m_type = 0;
    // The "none" value stands for a type without a pref; the open state is then neither read nor
    // stored.
    unsigned m_pref = PT_SEARCH_CATEGORY_PREF_NONE;
    uint32_t m_ownId = 0; // remembered from the last reset
    // Counts hidden entries too, so it is the upper bound of m_countUnfiltered.
    uint32_t m_countTotal = 0;
    // The entries the filter lets through. Opening or closing the section does not touch it.
    uint32_t m_countUnfiltered = 0;

    uint32_t List() const { return FrameGetChild(m_frameId, PT_SEARCH_CATEGORY_CHILD_LIST); }
    uint32_t Entry(uint32_t id) const {
        const uint32_t list = List();
        // Child codes are signed, so an id from 0x80000000 up turns negative and is answered with
        // 0, as id 0 is, without asking the list.
        return list && (int32_t)id > 0 ? FrameGetChild(list, (int32_t)id) : 0;
    }
    // Collects the frames first, so callers send messages and change visibility after the sibling
    // walk has ended. Entries already being destroyed are left out.
    std::vector<uint32_t> Entries() const {
        std::vector<uint32_t> out;
        const uint32_t list = List();
        for (uint32_t c = list ? FrameGetRelative(list, FRAME_REL_FIRST, 0) : 0; c;
             c = FrameGetRelative(list, FRAME_REL_NEXT, c))
            if (!FrameIsDestroying(c))
                out.push_back(c);
        return out;
    }
    void Create(uint32_t type);
    void HeaderText();
    bool Add(uint32_t id);
    uint32_t Remove(uint32_t id);
    void Reset(uint32_t ownId);
    void ChangeState(const PtSearchState* change);
    void Refilter();
    void Select(uint32_t id);
    uint32_t SelectFirst();
    void OnNotify(const FrameMsgNotify* n);
};

// Skips frame 0, so the result of Entry() can be passed in unchecked. The word lives on this
// call's stack: a receiver must copy it, not keep its address.
void SendWord(uint32_t frame, uint32_t msgId, uint32_t word) {
    if (frame)
        FrameSendMessage(frame, msgId, &word, nullptr);
}

// Builds the header and the list, then the layout that stacks them in one column. The comparer is
// handed over before the first add, while the list is still empty.
void CPtSearchCategory::Create(uint32_t type) {
    m_type = type;
    m_pref = PtSearchCategoryPref(type);
    ASSERTMSG(m_pref != PT_SEARCH_CATEGORY_PREF_NONE, "prefFlag != PREF_FLAGS");
    // Read before the header is told anything: an open or close that the header reports reaches
    // OnNotify, which writes this same pref.
    const bool collapsed = m_pref != PT_SEARCH_CATEGORY_PREF_NONE && s_sources->prefFlag(m_pref);
    const uint32_t header = FrameCreate(m_frameId, HEADER_STYLES, PT_SEARCH_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                                        nullptr, u"Header");
    FrameSendMessage(header, HEADER_MSG_OPEN, (void*)(uintptr_t)1, nullptr);
    const uint32_t list =
        FrameCreate(m_frameId, LIST_STYLES, PT_SEARCH_CATEGORY_CHILD_LIST, CtlFrameListSelectProc, nullptr, u"List");
    FrameSendMessage(list, 84, (void*)PtSearchCompareEntries, nullptr);
    FrameShow(list, collapsed ? 0 : 1);
    // The header shows the open state of the pref, whatever it was told first.
    if (collapsed)
        FrameSendMessage(header, HEADER_MSG_OPEN, nullptr, nullptr);
    m_layout.Clear();
    m_layout.SetFrame(m_frameId);
    m_layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, 0);
    m_layout.AddFrame(PT_SEARCH_CATEGORY_CHILD_HEADER, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, 1);
    m_layout.AddFrame(PT_SEARCH_CATEGORY_CHILD_LIST, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, 1);
    m_layout.End();
    // Comes last because it needs the header child. Both counts are still 0, which selects the
    // text with a single number.
    HeaderText();
}

// Chooses the text by comparing the counts: 3 unfiltered of 5 gives the form with both numbers, 5
// of 5 the form with the total alone. It must run after the counts have changed, since nothing
// else carries them to the header.
void CPtSearchCategory::HeaderText() {
    const char16_t* name = TextMakeCoded(PtUtilSearchTypeText(m_type));
    const char16_t* text = m_countUnfiltered < m_countTotal
                               ? TextMakeCodedParams(STR_HEADER_SOME, {TextParamCoded(PARAM_SEG1, name),
                                                                       TextParamNumber(PARAM_NUM1, m_countUnfiltered),
                                                                       TextParamNumber(PARAM_NUM2, m_countTotal)})
                               : TextMakeCodedParams(STR_HEADER_ALL, {TextParamCoded(PARAM_SEG1, name),
                                                                      TextParamNumber(PARAM_NUM1, m_countTotal)});
    if (const uint32_t header = FrameGetChild(m_frameId, PT_SEARCH_CATEGORY_CHILD_HEADER))
        FrameSendMessage(header, HEADER_MSG_TEXT, (void*)text, nullptr);
}

// Checks everything before touching the list, so a refused id leaves list and counts as they were.
// The header text is left to the caller, which is what separates the plain add from the silent
// one.
bool CPtSearchCategory::Add(uint32_t id) {
    const uint32_t list = List();
    if (!list)
        return false;
    // Search ids are the list's child codes: 0 and the negative codes name no entry.
    if (!id || (int32_t)id < 0 || !s_sources->entry(id)) {
        LogMsgAnsi(LOG_ERROR, "PtSearchPartyCategory: type %u: no advertisement %u to add", m_type, id);
        return false;
    }
    if (Entry(id)) {
        LogMsgAnsi(LOG_ERROR, "PtSearchPartyCategory: type %u: advertisement %u is listed already", m_type, id);
        return false;
    }
    const uint32_t searchId = id;
    // The id goes in twice: as the child code by which Entry() finds it again, and by address as
    // the create parameter. That address is good only until this function returns.
    const uint32_t entry = CtlFrameListAddItem(list, 0, (int32_t)id, PtSearchPartyProc, (void*)&searchId);
    if (!entry)
        return false;
    // A filtered advertisement is listed as well, only hidden, so a later refilter can show it
    // without a new add. With 4 listed and 3 unfiltered, adding a filtered one gives 5 and 3.
    ++m_countTotal;
    if (PtSearchIsFiltered(id))
        CtlFrameListShowItem(list, (int32_t)id, 0);
    else
        ++m_countUnfiltered;
    FrameInvalidateLayout(m_frameId);
    FrameRequestResize(m_frameId);
    return true;
}

uint32_t CPtSearchCategory::Remove(uint32_t id) {
    const uint32_t entry = Entry(id);
    if (!entry)
        return 0;
    // Visibility has to be read before the list is told to remove the entry. It decides the second
    // count: from 5 and 3, removing a hidden entry leaves 4 and 3, a shown one 4 and 2.
    const bool shown = FrameIsShown(entry);
    FrameSendMessage(List(), 72, (void*)(intptr_t)(int32_t)id, nullptr);
    ASSERTMSG(m_countTotal, "m_countTotal");
    if (m_countTotal)
        --m_countTotal;
    if (shown) {
        ASSERTMSG(m_countUnfiltered, "m_countUnfiltered");
        if (m_countUnfiltered)
            --m_countUnfiltered;
    }
    HeaderText();
    FrameInvalidateLayout(m_frameId);
    FrameRequestResize(m_frameId);
    return 1;
}

// Clears the relations, moves the own mark from the old advertisement to the new one, and only
// then rebuilds, so the rebuild starts from settled state. Counts, filter and order are not
// touched.
void CPtSearchCategory::Reset(uint32_t ownId) {
    // Bits 0 with mask 3: (state & ~3) | 0 turns a state of 3 into 0.
    const uint32_t clear[2] = {0, PT_SEARCH_STATE_ALL};
    for (uint32_t entry : Entries())
        FrameSendMessage(entry, PT_SEARCH_PARTY_MSG_STATE, (void*)clear, nullptr);
    if (m_ownId != ownId)
        SendWord(Entry(m_ownId), PT_SEARCH_PARTY_MSG_OWN, 0);
    // Sent even when the own id has not changed, so an entry added since the last reset gets its
    // mark too.
    SendWord(Entry(ownId), PT_SEARCH_PARTY_MSG_OWN, 1);
    m_ownId = ownId;
    for (uint32_t entry : Entries())
        FrameSendMessage(entry, PT_SEARCH_PARTY_MSG_REBUILD, nullptr, nullptr);
}

// The bits sent go only to the entry's own display state. Sorting and filtering ask s_sources for
// the relation, so the party data must already hold the new one when this is called.
void CPtSearchCategory::ChangeState(const PtSearchState* change) {
    const uint32_t entry = change ? Entry(change->id) : 0;
    if (!entry)
        return;
    const uint32_t words[2] = {change->bits, change->mask};
    FrameSendMessage(entry, PT_SEARCH_PARTY_MSG_STATE, (void*)words, nullptr);
    const uint32_t list = List();
    // The relation is the first sort key: the entry takes its place again.
    FrameSendMessage(list, 81, (void*)(intptr_t)(int32_t)change->id, nullptr);
    const bool shown = FrameIsShown(entry), show = !PtSearchIsFiltered(change->id);
    // A relation lifts the language filter, so gaining one can reveal a hidden entry and losing
    // the last one can hide it. If visibility stays the same, the counts and the header stay as
    // they are.
    if (shown != show) {
        CtlFrameListShowItem(list, (int32_t)change->id, show ? 1 : 0);
        if (show)
            ++m_countUnfiltered;
        else if (m_countUnfiltered)
            --m_countUnfiltered;
        HeaderText();
        FrameInvalidateLayout(m_frameId);
        FrameRequestResize(m_frameId);
    }
}

// Tests each entry afresh and recounts from the list instead of adjusting the old counts, so both
// numbers are rebuilt from what is really there.
void CPtSearchCategory::Refilter() {
    const uint32_t list = List();
    uint32_t shown = 0, total = 0;
    for (uint32_t entry : Entries()) {
        // The child code is the search id, which the filter takes.
        const int32_t code = FrameGetCode(entry);
        const bool show = !PtSearchIsFiltered((uint32_t)code);
        if (show != FrameIsShown(entry))
            CtlFrameListShowItem(list, code, show ? 1 : 0);
        shown += show ? 1 : 0;
        ++total;
    }
    m_countTotal = total;
    m_countUnfiltered = shown;
    HeaderText();
    FrameInvalidateLayout(m_frameId);
    FrameRequestResize(m_frameId);
}

void CPtSearchCategory::Select(uint32_t id) {
    const uint32_t list = List();
    const uint32_t entry = Entry(id);
    if (!list)
        return;
    // An id of 0, an unlisted id and an entry hidden by the filter all end in clearing the
    // selection; a hidden row is not selected.
    if (!entry || !FrameIsShown(entry))
        FrameSendMessage(list, 86, nullptr, nullptr);
    else
        FrameSendMessage(list, 88, (void*)(intptr_t)(int32_t)id, nullptr);
}

// Takes the first shown item in the list's order, so filtered entries are passed over. Its child
// code is the id returned, with 0 when nothing is shown.
uint32_t CPtSearchCategory::SelectFirst() {
    const uint32_t list = List();
    if (!list)
        return 0;
    uint32_t item = 0;
    int32_t code = 0;
    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_FIRST, 0, &item, &code);
    if (!item)
        return 0;
    FrameSendMessage(list, 88, (void*)(intptr_t)code, nullptr);
    return (uint32_t)code;
}

void CPtSearchCategory::OnNotify(const FrameMsgNotify* n) {
    if (!n)
        return;
    if (n->childCode == PT_SEARCH_CATEGORY_CHILD_HEADER && n->notifyId == HEADER_NOTIFY_OPEN) {
        const bool open = n->notifyData != nullptr;
        if (m_pref != PT_SEARCH_CATEGORY_PREF_NONE)
            s_sources->setPrefFlag(m_pref, open ? 0 : 1);
        FrameShow(List(), open ? 1 : 0);
        FrameInvalidateLayout(m_frameId);
        FrameRequestResize(m_frameId);
        return;
    }
    if (n->childCode != PT_SEARCH_CATEGORY_CHILD_LIST)
        return;
    switch (n->notifyId) {
        case LIST_NOTIFY_SELECTED:
            FrameNotifyParent(m_frameId, PT_SEARCH_NOTIFY_SELECTED, n->notifyData, nullptr);
            break;
        case LIST_NOTIFY_DESELECTED:
            FrameNotifyParent(m_frameId, PT_SEARCH_NOTIFY_SELECTED, nullptr, nullptr);
            break;
        case LIST_NOTIFY_ITEM: {
            const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
            // Of the notifications an entry sends through the list, only activation goes on to the
            // parent, with the entry's child code as the search id.
            if (item && item->notifyId == ENTRY_NOTIFY_ACTIVATE)
                FrameNotifyParent(m_frameId, PT_SEARCH_NOTIFY_ACTIVATED, (void*)(intptr_t)item->childCode, nullptr);
            break;
        }
        default:
            break;
    }
}

// Relation group: both first, then a request only, an invitation only, neither.
uint32_t Group(uint32_t id) {
    const bool invite = s_sources->invite(id), request = s_sources->request(id);
    if (invite && request)
        return 0;
    if (request)
        return 1;
    return invite ? 2 : 3;
}

// An id without an advertisement counts as sequence 0 and so comes first within its group.
uint32_t Sequence(uint32_t id) {
    const PartySearchEntry* entry = s_sources->entry(id);
    return entry ? entry->valueJ : 0;
}

} // namespace PtSearchCategoryLocal

using namespace PtSearchCategoryLocal;

// Keeps the pointer, not a copy: the table must outlive its use. Entries already listed are not
// filtered or sorted again by the change.
void PtSearchSetSources(const PtSearchSources* sources) {
    s_sources = sources ? sources : &s_gameSources;
}

const PtSearchSources* PtSearchGetSources() {
    return s_sources;
}

void PtSearchReadAd(const PartySearchEntry* entry, PtSearchAd* ad) {
    *ad = PtSearchAd{};
    // The target was zeroed above, so a null entry yields an advertisement with id 0 and empty
    // texts.
    if (!entry)
        return;
    ad->id = entry->id;
    ad->type = entry->valueA;
    ad->flags = entry->valueB;
    ad->district = entry->valueC;
    ad->language = entry->valueD;
    ad->size = entry->valueE;
    ad->heroes = entry->valueF;
    ad->primary = entry->valueG;
    ad->secondary = entry->valueH;
    ad->level = entry->valueI;
    ad->sequence = entry->valueJ;
    // A profession the tables do not know reads as none.
    for (uint32_t* profession : {&ad->primary, &ad->secondary})
        if (*profession >= CHAR_PROFESSIONS) {
            LogMsgAnsi(LOG_ERROR, "PtSearch: advertisement %u names profession %u", ad->id, *profession);
            *profession = 0;
        }
    // The server fills the fields whole: a text may run to the field's end unended.
    for (unsigned i = 0; i < 32 && entry->text[i]; ++i)
        ad->text[i] = entry->text[i];
    // Copies at most 20 characters into the 21 of the target; the zeroed last one ends a name that
    // fills its field.
    for (unsigned i = 0; i < 20 && entry->name[i]; ++i)
        ad->name[i] = entry->name[i];
}

unsigned PtSearchCategoryPref(uint32_t type) {
    return type < sizeof(s_typePrefs) / sizeof(s_typePrefs[0]) ? s_typePrefs[type] : PT_SEARCH_CATEGORY_PREF_NONE;
}

// The language counts only while PtUtilIsTerritory2() holds, and a relation or the pref overrides
// it. For example, language 2 in a district of language 0 is hidden, but shown once the own party
// has asked to join it.
bool PtSearchIsFiltered(uint32_t id) {
    if (!PtUtilIsTerritory2() || s_sources->invite(id) || s_sources->request(id) ||
        s_sources->prefFlag(PT_SEARCH_PREF_NO_LANGUAGE_FILTER))
        return false;
    const PartySearchEntry* entry = s_sources->entry(id);
    // An id without an advertisement is not filtered.
    return entry && entry->valueD != s_sources->districtLanguage();
}

// Answers a yes or no, not a three-way order: 0 covers both "before" and "equal". A request-only
// entry with sequence 9 against an invitation-only one with sequence 3 compares groups 1 and 2,
// giving 0 before the sequences are looked at.
int32_t PtSearchCompareEntries(uint32_t entryA, uint32_t entryB) {
    const uint32_t a = (uint32_t)FrameGetCode(entryA), b = (uint32_t)FrameGetCode(entryB);
    const uint32_t groupA = Group(a), groupB = Group(b);
    if (groupA != groupB)
        return groupA > groupB ? 1 : 0;
    const uint32_t sequenceA = Sequence(a), sequenceB = Sequence(b);
    if (sequenceA != sequenceB)
        return sequenceA > sequenceB ? 1 : 0;
    // The list puts a new entry in front of its equals: the order they came in decides.
    PtSearchPartyInfo infoA = {}, infoB = {};
    PtSearchPartyGetInfo(entryA, &infoA);
    PtSearchPartyGetInfo(entryB, &infoB);
    return infoA.serial > infoB.serial ? 1 : 0;
}

// The pointer starts as null, so a frame that does not answer the query is reported as no category
// and the caller's counts stay unwritten.
bool PtSearchCategoryGetCounts(uint32_t frameId, PtSearchCategoryCounts* counts) {
    if (!counts || !FrameIsValid(frameId))
        return false;
    const CPtSearchCategory* category = nullptr;
    FrameSendMessage(frameId, COUNTS_QUERY, nullptr, &category);
    if (!category)
        return false;
    *counts = {category->m_countTotal, category->m_countUnfiltered};
    return true;
}

int32_t PtSearchPartyCategoryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return FrameDefProc(hdr, msg, result);
    // During creation there is no instance to look up yet. Afterwards it may still be null, so
    // each use below tests it and the queries then answer 0.
    CPtSearchCategory* category =
        hdr->msgId == FRAME_MSG_CREATE ? nullptr : static_cast<CPtSearchCategory*>(CtlInstanceFind(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            category = CtlInstanceCreate<CPtSearchCategory>(hdr);
            // The message points to the create parameter, whose pointer value is itself the search
            // type.
            if (category)
                category->Create(msg ? (uint32_t)(uintptr_t) * (void* const*)msg : 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CPtSearchCategory>(hdr);
            break;
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        case FRAME_MSG_NOTIFY:
            if (category)
                category->OnNotify((const FrameMsgNotify*)msg);
            break;
        case COUNTS_QUERY:
            if (result)
                *(const CPtSearchCategory**)result = category;
            return 0;
        case PT_SEARCH_CATEGORY_MSG_ADD:
        case PT_SEARCH_CATEGORY_MSG_ADD_SILENT:
            // A silent add leaves the header's old numbers standing until the next plain add,
            // removal, refilter or visibility change rewrites them.
            if (category && category->Add(Word(msg)) && hdr->msgId == PT_SEARCH_CATEGORY_MSG_ADD)
                category->HeaderText();
            return 0;
        case PT_SEARCH_CATEGORY_MSG_RESET:
            if (category)
                category->Reset(Word(msg));
            return 0;
        case PT_SEARCH_CATEGORY_MSG_SIZES:
            if (category)
                for (uint32_t entry : category->Entries())
                    FrameSendMessage(entry, PT_SEARCH_PARTY_MSG_SIZE_TEXT, nullptr, nullptr);
            return 0;
        case PT_SEARCH_CATEGORY_MSG_SORT:
            if (category)
                FrameSendMessage(category->List(), 80, nullptr, nullptr);
            return 0;
        case PT_SEARCH_CATEGORY_MSG_COUNT_SHOWN:
            ASSERTMSG(result, "countUnfiltered");
            if (result)
                *(uint32_t*)result = category ? category->m_countUnfiltered : 0;
            return 0;
        case PT_SEARCH_CATEGORY_MSG_REMOVE: {
            const uint32_t removed = category ? category->Remove(Word(msg)) : 0;
            if (result)
                *(uint32_t*)result = removed;
            return 0;
        }
        case PT_SEARCH_CATEGORY_MSG_SELECT_FIRST: {
            const uint32_t id = category ? category->SelectFirst() : 0;
            if (result)
                *(uint32_t*)result = id;
            return 0;
        }
        case PT_SEARCH_CATEGORY_MSG_STATE:
            if (category)
                category->ChangeState((const PtSearchState*)msg);
            return 0;
        case PT_SEARCH_CATEGORY_MSG_SELECT:
            if (category)
                category->Select(Word(msg));
            return 0;
        case PT_SEARCH_CATEGORY_MSG_REFRESH:
            if (category)
                for (uint32_t entry : category->Entries())
                    SendWord(entry, PT_SEARCH_PARTY_MSG_REFRESH, Word(msg));
            return 0;
        case PT_SEARCH_CATEGORY_MSG_REFILTER:
            if (category)
                category->Refilter();
            return 0;
        case PT_SEARCH_CATEGORY_MSG_REFRESH_ONE: {
            const PtSearchRefresh* refresh = (const PtSearchRefresh*)msg;
            // Answers whether the id is listed here, so a caller can tell if this category held
            // the entry.
            const uint32_t entry = category && refresh ? category->Entry(refresh->id) : 0;
            if (entry)
                SendWord(entry, PT_SEARCH_PARTY_MSG_REFRESH, refresh->bits);
            if (result)
                *(uint32_t*)result = entry ? 1 : 0;
            return 0;
        }
        default:
            break;
    }
    // Creation, destruction, sizing and notifications also run on into the default handling; the
    // category's own messages have returned before this point.
    return FrameDefProc(hdr, msg, result);
}
