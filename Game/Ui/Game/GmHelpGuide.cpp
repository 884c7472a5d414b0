// GmHelpGuide: the help guide: web pages of the game's online reference about what matters
// to the player now, in entry groups (the active quests and the current mission, guilds,
// recently visited missions, recently seen skills, the character's professions and skill
// bar, fixed links), and a search box that opens the reference's search page.
//
// Guarantees: the recent lists keep at most 5 missions and 18 skills, most recent first,
// each id once; ids past their tables (they come from the server) are logged and change
// nothing. A group is shown exactly while at least one of its entries has a page
// available, and it tells its parent when that changes; groups refill themselves on the
// UI messages that change what they list. The open state of each group type lasts as long
// as the frame classes are registered (the whole run of the interface).
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlSmall.h"
#include "Game/Ui/Controls/UiCtlWebLink.h"
#include "Game/Ui/Ui.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace HelpGuide {

// The lists live apart from the frames: groups read them when they fill, and the HelpGuideAdd
// functions write them whether or not the guide is open. Keeping the newest at index 0 lets a
// group list entries by walking forward.
struct Context {
    std::vector<HelpGuideWikiMission> wikiMissions; // most recent first
    std::vector<uint32_t> skills;                    // most recent first
};
// Null outside HelpGuideContextCreate and HelpGuideContextDestroy. The functions that use it test
// for null first, so adding or reading without a context does nothing.
Context* s_context;

} // namespace HelpGuide

namespace GmHelpGuideLocal {

using HelpGuide::s_context;

constexpr uint32_t MISSION_MAP_OUTPOST = 0, MISSION_MAP_GAME = 1;
constexpr uint32_t SKILL_BAR_SLOTS = 8;
constexpr uint32_t STR_NONE = 3, STR_LITERAL = 8;

// ---- the type texts of a mission's wiki entry ---------------------------------------------------
struct TypeTextRow {
    // Part of the key: the same map type has different texts for an outpost and for a game map.
    // Type 5, for example, gives 70149 as an outpost and 70148 as a game map.
    uint32_t missionMap;
    uint32_t firstType, lastType; // map types firstType..lastType
    uint32_t text;
};
// For one missionMap no two ranges overlap, so the order of the rows does not matter. Keep it so
// when adding rows, because the lookup takes the first match. A pair without a row, such as a game
// map of type 10, is logged and gets STR_NONE.
const TypeTextRow s_typeTexts[] = {
    {MISSION_MAP_GAME, 0, 0, 70143},     {MISSION_MAP_GAME, 1, 1, 70150},     {MISSION_MAP_GAME, 12, 12, 70150},
    {MISSION_MAP_GAME, 2, 2, 70145},     {MISSION_MAP_GAME, 3, 3, 70146},     {MISSION_MAP_GAME, 5, 9, 70148},
    {MISSION_MAP_GAME, 11, 11, 70153},   {MISSION_MAP_GAME, 16, 16, 70140},   {MISSION_MAP_GAME, 18, 18, 71286},
    {MISSION_MAP_GAME, 20, 20, 3},       {MISSION_MAP_OUTPOST, 0, 0, 70144},  {MISSION_MAP_OUTPOST, 1, 1, 70151},
    {MISSION_MAP_OUTPOST, 12, 12, 70151}, {MISSION_MAP_OUTPOST, 4, 4, 70147},  {MISSION_MAP_OUTPOST, 5, 9, 70149},
    {MISSION_MAP_OUTPOST, 10, 10, 70152}, {MISSION_MAP_OUTPOST, 11, 11, 70154}, {MISSION_MAP_OUTPOST, 13, 13, 70155},
    {MISSION_MAP_OUTPOST, 15, 15, 70142}, {MISSION_MAP_OUTPOST, 16, 16, 70141}, {MISSION_MAP_OUTPOST, 19, 19, 77604},
};

// Reduces any other value to a game map, so later comparisons and table lookups only meet 0 or 1.
// A value of 2, for example, is logged and becomes 1.
uint32_t NormalMissionMap(uint32_t missionMap) {
    if (missionMap == MISSION_MAP_OUTPOST || missionMap == MISSION_MAP_GAME)
        return missionMap;
    LogMsgAnsi(LOG_ERROR, "GmHelpGuide: No valid case for switch variable 'missionMap' (%u); taken as a game map",
               missionMap);
    return MISSION_MAP_GAME;
}

// ---- the recent lists ------------------------------------------------------------------------------
// Moves an equal entry to the head or puts a new one there (dropping the last past the
// limit); false when the head already was that entry.
template <class T, class Eq>
bool PutAtHead(std::vector<T>* list, const T& entry, size_t limit, Eq equal) {
    // The false result lets callers skip the broadcast, so seeing the same thing twice in a row
    // does not refill any group.
    if (!list->empty() && equal(list->front(), entry))
        return false;
    // With a limit of 5, adding C to A B C gives C A B, and adding F to A B C D E gives F A B C D.
    // The entry must not refer to an element of the list itself, since the erase would shift or
    // end it before the insert. The limit must be at least 1, or an empty list would be popped.
    auto it = std::find_if(list->begin(), list->end(), [&](const T& e) { return equal(e, entry); });
    if (it != list->end())
        list->erase(it);
    else if (list->size() >= limit)
        list->pop_back();
    // The list never grows past the limit here: either the old copy was erased, or the last
    // element was dropped, or there was still room.
    list->insert(list->begin(), entry);
    return true;
}

// ---- what the guide reads of the game ----------------------------------------------------------------
const GmHelpGuideSources s_defaults = {
    CharCliAgentGetControlled,
    CharCliQuestEnum,
    [](uint32_t quest) -> const char16_t* {
        // Adapts a call that fills a whole text record to the single name the guide needs. The
        // record starts zeroed, so a quest for which nothing is written yields a null name, which
        // FillQuests skips.
        CharCliQuestText text = {};
        CharCliQuestGetText(quest, &text);
        return text.name;
    },
    CharCliQuestLogEnum,
    MissionCliGetMissionId,
    MissionCliGetMap,
    GuildCliGuildEnum,
    GuildCliAllianceNext,
    GuildCliGetName,
    [](uint32_t agent, uint32_t hotKey, uint32_t* skill) {
        // The game call also reports a second value for the slot. The guide has no use for it, so
        // it is received here and dropped.
        uint32_t copy = 0;
        return CharCliSkillGetHotKey(agent, hotKey, skill, &copy);
    },
    CharCliProfessionGetPrimary,
    CharCliProfessionGetSecondary,
    UiCtlWebLinkProc,
};
// Fill code reaches the game through this table, so replacing it changes where every later fill
// reads from. Entries already listed stay until their group fills again.
GmHelpGuideSources s_sources = s_defaults;

// ---- the groups -----------------------------------------------------------------------------------------
constexpr uint32_t GROUP_HEADER_STYLES = 768, GROUP_LIST_STYLES = 768, ENTRY_STYLES = 0x1000;
// Sorting copies each label into a buffer of this size, so labels that differ only beyond it count
// as equal.
constexpr uint32_t ENTRY_LABEL_CHARS = 128;
// The numbers are unique only per kind of receiver: 72 sets a guild on an entry but the open state
// on a header, and 6 means availability from an entry but a click from a header. Check which frame
// sends or receives before using one.
enum : uint32_t {
    LINK_MSG_URL = 70,
    LINK_MSG_QUEST = 71,
    LINK_MSG_GUILD = 72,
    LINK_MSG_MISSION = 73,
    LINK_MSG_SKILL = 74,
    LINK_MSG_PROFESSION = 75,
    LINK_MSG_LABEL_TEXT = 76,
    LINK_MSG_AVAILABLE = 77,
    LINK_MSG_LABEL = 78,
    LINK_NOTIFY_AVAILABLE = 6,
    LINK_NOTIFY_LABEL_DECODED = 7,
    HEADER_MSG_OPEN = 72,
    HEADER_NOTIFY_CLICK = 6,
};

// The fixed properties of a group type. The refresh list serves twice: creation subscribes to its
// messages, and the group's proc refills only on messages found in it.
struct GroupType {
    uint32_t headerText;
    bool sorted;
    std::vector<uint32_t> refresh;
};
// The table is built on the first call and its rows are in group type order, matching the cases in
// CHelpEntryGroupFrameFill. A type added there needs its row at the same index here.
const GroupType& Type(uint32_t groupType) {
    static const GroupType s_types[HELP_ENTRY_GROUP_TYPES] = {
        {69095, true, {0x10000149, 0x1000014d, 0x10000155}},
        {70159, true, {0x100000c6, 0x100000c7, 0x100000c8, 0x100000c9, 0x100000ca, 0x100000cc, 0x100000d3, 0x100000d4}},
        {70160, false, {UI_MSG_HELP_GUIDE_MISSIONS}},
        {70161, false, {UI_MSG_HELP_GUIDE_SKILLS, 0x1000005e}},
        {70162, false, {0x1000004e, 0x1000005e}},
        {69096, false, {}},
    };
    // Falling back to row 0 keeps the index in range for a group whose creation was refused, since
    // such a group still carries HELP_ENTRY_GROUP_TYPES as its type.
    return s_types[groupType < HELP_ENTRY_GROUP_TYPES ? groupType : 0];
}
// Messages a group takes only for the controlled agent (their first word).
bool ForControlledAgentOnly(uint32_t msgId) {
    // These messages name an agent in their first word. Without this test a change to some other
    // agent would rebuild the groups of skills and professions for nothing.
    return msgId == 0x1000005e || msgId == 0x1000004e;
}

// The fixed links: text and URL id.
constexpr uint32_t s_fixedLinks[][2] = {{69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39}};

// The open state of the group types: one bit per type, set while its list is open. Made
// when the group class registers and freed when it is removed; the top words that
// become 0 are given back.
std::vector<uint32_t>* sm_groupTypeOpenBits;

// Answers false before the class is registered and for words that were trimmed away, so a missing
// word means closed. Type 4 is bit 4 of word 0; a type 35 would be bit 3 of word 1.
bool OpenBit(uint32_t groupType) {
    const uint32_t word = groupType / 32;
    return sm_groupTypeOpenBits && word < sm_groupTypeOpenBits->size() &&
           ((*sm_groupTypeOpenBits)[word] >> (groupType % 32) & 1);
}

void SetOpenBit(uint32_t groupType, bool open) {
    if (!sm_groupTypeOpenBits)
        return;
    std::vector<uint32_t>& bits = *sm_groupTypeOpenBits;
    const uint32_t word = groupType / 32;
    if (open) {
        // Opening may need more words, and new ones start as 0 so the other types in them read as
        // closed.
        if (word >= bits.size())
            bits.resize(word + 1, 0);
        bits[word] |= 1u << (groupType % 32);
        return;
    }
    // Closing never grows the vector, because a missing word already means closed. If type 4 was
    // the only open one, word 0 goes from 0x10 to 0 and is then removed, leaving the vector empty.
    if (word < bits.size())
        bits[word] &= ~(1u << (groupType % 32));
    while (!bits.empty() && bits.back() == 0)
        bits.pop_back();
}

} // namespace GmHelpGuideLocal

// The controller of an entry group.
class CHelpEntryGroupFrame final : public CCtlInstance {
public:
    // Starts out of range and is set only once creation has checked the type. Until then
    // CHelpEntryGroupFrameFill clears the group and adds nothing.
    uint32_t m_groupType = HELP_ENTRY_GROUP_TYPES;
    // Counts up over the whole life of the group and is not reset by a refill, so an entry made by
    // a refill never shares a child code with one from before it.
    int32_t m_nextEntryCode = 0;
    // The number of entries that have a page now. It must go up and down in step with the entries,
    // since the parent is told only when it leaves or reaches 0.
    uint32_t m_availablePageCount = 0;

    void CreateEntryForWikiMission(uint32_t missionId, uint32_t missionMap);
};

namespace GmHelpGuideLocal {

// Gives 0 when the list no longer exists, which can happen while the group is being torn down.
// Callers test for it.
uint32_t GroupList(const CHelpEntryGroupFrame* group) {
    return FrameGetChild(group->m_frameId, HELP_GROUP_CHILD_LIST);
}

// Only the step from 0 to 1 is reported; from 1 to 2 the group is shown already. The count is
// raised before the notification, so a parent that asks the group back during it gets the new
// answer.
void CHelpEntryGroupFramePageAdded(CHelpEntryGroupFrame* group) {
    if (++group->m_availablePageCount == 1)
        FrameNotifyParent(group->m_frameId, 6, (void*)(uintptr_t)1, nullptr);
}

void CHelpEntryGroupFramePageGone(CHelpEntryGroupFrame* group) {
    ASSERTMSG(group->m_availablePageCount > 0, "m_availablePageCount > 0");
    // The count is unsigned, so going below 0 would wrap to a huge value and the group would then
    // count as available for good. The early return prevents that even where the assertion lets
    // execution continue.
    if (!group->m_availablePageCount)
        return;
    if (--group->m_availablePageCount == 0)
        FrameNotifyParent(group->m_frameId, 6, (void*)(uintptr_t)0, nullptr);
}

// Takes the available entries off the count before emptying the list. If there were any, the
// parent is told 0 here and 1 again once the refill adds an entry with a page.
void CHelpEntryGroupFrameClear(CHelpEntryGroupFrame* group) {
    const uint32_t list = GroupList(group);
    if (!list)
        return;
    for (uint32_t entry = FrameGetRelative(list, FRAME_REL_FIRST, 0); entry;
         entry = FrameGetRelative(list, FRAME_REL_NEXT, entry)) {
        // Entries already on their way out are not asked. Only live ones are sent a message and
        // taken off the count.
        if (!FrameIsValid(entry) || FrameIsDestroying(entry))
            continue;
        // Starts at 0 so that an entry that does not answer counts as having no page.
        uint32_t available = 0;
        FrameSendMessage(entry, LINK_MSG_AVAILABLE, nullptr, &available);
        if (available)
            CHelpEntryGroupFramePageGone(group);
    }
    FrameSendMessage(list, 70, nullptr, nullptr);
    ASSERTMSG(!group->m_availablePageCount, "!m_availablePageCount");
}

// A new entry with the label; the caller then sets its link. 0 when the list is gone.
uint32_t CHelpEntryGroupFrameAddEntry(CHelpEntryGroupFrame* group, const char16_t* codedLabel) {
    const uint32_t list = GroupList(group);
    if (!list)
        return 0;
    // A code is used up even if the item cannot be made. Gaps do no harm, as codes only have to
    // differ.
    const int32_t code = group->m_nextEntryCode++;
    const uint32_t entry = CtlFrameListAddItem(list, ENTRY_STYLES, code, s_sources.entryProc, nullptr);
    if (!entry)
        return 0;
    // An entry that has a page at once is counted here. One that gets its page later, for example
    // after the caller has set its link, reports it by notification and is counted in
    // CHelpEntryGroupFrameOnNotify.
    uint32_t available = 0;
    FrameSendMessage(entry, LINK_MSG_AVAILABLE, nullptr, &available);
    if (available)
        CHelpEntryGroupFramePageAdded(group);
    // An entry without a page stays in the list but hidden, so it can appear later without a
    // refill.
    CtlFrameListShowItem(list, code, available ? 1 : 0);
    FrameSendMessage(entry, LINK_MSG_LABEL, (void*)codedLabel, nullptr);
    return entry;
}

// Skill ids past the table, and ids without a row, give no entry. The range test comes first so
// that ConstSkillGet is not called with an id out of range.
void AddSkillEntry(CHelpEntryGroupFrame* group, uint32_t skill) {
    const ConstSkillData* row = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    if (!row)
        return;
    // The link is sent as the address of this function's own parameter, so the address is good
    // only during the call. The other fill functions send ids the same way.
    if (const uint32_t entry = CHelpEntryGroupFrameAddEntry(group, TextMakeCoded(row->text[0])))
        FrameSendMessage(entry, LINK_MSG_SKILL, &skill, nullptr);
}

// Profession 0 means none, as for a character without a secondary profession, and adds nothing.
// The name goes as a parameter into text 70157, so the label can say more than the bare name.
void AddProfessionEntry(CHelpEntryGroupFrame* group, uint32_t profession) {
    if (!profession || profession >= CHAR_PROFESSIONS)
        return;
    const char16_t* name = TextMakeCoded(ConstCharGetProfession(profession));
    const char16_t* label = TextMakeCodedParams(70157, {TextParamCoded(PARAM_SEG1, name)});
    if (const uint32_t entry = CHelpEntryGroupFrameAddEntry(group, label))
        FrameSendMessage(entry, LINK_MSG_PROFESSION, &profession, nullptr);
}

// Searches the eight slots one by one. Without an agent the answer is false, so the recent skills
// are then listed unfiltered.
bool OnSkillBar(uint32_t agent, uint32_t skill) {
    if (!agent)
        return false;
    for (uint32_t hotKey = 0; hotKey < SKILL_BAR_SLOTS; ++hotKey) {
        uint32_t onBar = 0;
        if (s_sources.hotKeySkill(agent, hotKey, &onBar) && onBar == skill)
            return true;
    }
    return false;
}

void FillQuests(CHelpEntryGroupFrame* group) {
    // The iterator is the enumerator's own position. It must start at 0 and be passed back
    // unchanged until CHAR_QUEST_NONE ends the loop.
    uint32_t iterator = 0;
    for (uint32_t quest = s_sources.questEnum(&iterator); quest != CHAR_QUEST_NONE;
         quest = s_sources.questEnum(&iterator)) {
        const char16_t* name = s_sources.questName(quest);
        // The name is the server's coded text.
        if (!name || !name[0] || !TextValidateCoded(name, StrLen(name) + 1)) {
            LogMsgAnsi(LOG_ERROR, "GmHelpGuide: quest %u has no valid name; no entry", quest);
            // One bad name costs only its own entry; the remaining quests are still listed.
            continue;
        }
        if (const uint32_t entry = CHelpEntryGroupFrameAddEntry(group, name))
            FrameSendMessage(entry, LINK_MSG_QUEST, &quest, nullptr);
    }
    // Only the first result is looked at, since the question is whether the quest log holds
    // anything at all. If it does, the current mission gets an entry among the quests; the list is
    // sorted, so where it stands depends on its label.
    uint32_t logIterator = 0;
    if (s_sources.questLogEnum(&logIterator) != CHAR_QUEST_NONE)
        group->CreateEntryForWikiMission(s_sources.missionId(), s_sources.missionMap());
}

// The names already listed: true when the name is new (and now kept).
bool HelpGuideNameSetAdd(std::set<std::u16string>* names, const char16_t* name) {
    return names->insert(name).second;
}

void FillGuilds(CHelpEntryGroupFrame* group) {
    // Duplicates are found by name and not by index, because the entry's link is made from the
    // name: two guilds with equal names would give the same link twice. The set keeps its own
    // copies of the names.
    std::set<std::u16string> names;
    const auto add = [&](uint32_t guildIndex) {
        const char16_t* name = s_sources.guildName(guildIndex);
        // A null name is skipped without a log line, unlike an empty one.
        if (!name)
            return;
        // The names come from the server; an empty one makes no page.
        if (!name[0]) {
            LogMsgAnsi(LOG_ERROR, "GmHelpGuide: guild %u has an empty name; no entry", guildIndex);
            return;
        }
        if (!HelpGuideNameSetAdd(&names, name))
            return;
        // A guild name is plain text and not a coded string, so it is passed as a parameter of the
        // literal text. Handing it over directly as a label would have it read as codes.
        const char16_t* label = TextMakeCodedParams(STR_LITERAL, {TextParamText(PARAM_STR1, name)});
        if (const uint32_t entry = CHelpEntryGroupFrameAddEntry(group, label))
            FrameSendMessage(entry, LINK_MSG_GUILD, (void*)name, nullptr);
    };
    // Guilds from the enumeration come first and alliance entries second, both through the same
    // name set, so a guild found in both gets one entry.
    uint32_t iterator = 0;
    for (uint32_t index = s_sources.guildEnum(&iterator); index != GUILD_INDEX_NONE; index = s_sources.guildEnum(&iterator))
        add(index);
    // A null argument asks for the first alliance entry, and each later call takes the previous
    // entry to find the next.
    for (const GuildAllianceEntry* e = s_sources.allianceNext(nullptr); e; e = s_sources.allianceNext(e))
        add(e->guildIndex);
}

// Rebuilds the whole group and does not compare old and new entries. It runs at creation and again
// on each accepted refresh message, so it must work from any state of the list.
void CHelpEntryGroupFrameFill(CHelpEntryGroupFrame* group) {
    CHelpEntryGroupFrameClear(group);
    // Read once, so that the whole fill is about the same agent. It may be 0 when no character is
    // controlled.
    const uint32_t agent = s_sources.controlledAgent();
    switch (group->m_groupType) {
        case 0:
            FillQuests(group);
            break;
        case 1:
            FillGuilds(group);
            break;
        case 2:
            if (s_context) {
                // The loop walks a copy, because adding entries sends frame messages. A handler
                // that called HelpGuideAddWikiMission during them would otherwise change the
                // vector under the loop.
                const std::vector<HelpGuideWikiMission> missions = s_context->wikiMissions;
                for (const HelpGuideWikiMission& m : missions)
                    group->CreateEntryForWikiMission(m.missionId, m.missionMap);
            }
            break;
        case 3:
            if (s_context) {
                // A copy for the same reason as with the missions.
                const std::vector<uint32_t> skills = s_context->skills;
                // Counts only skills that are not on the bar, so bar skills do not use up places:
                // if the three newest skills are all on the bar, listing starts with the fourth.
                uint32_t listed = 0;
                for (uint32_t skill : skills) {
                    if (listed == HELP_GUIDE_LISTED_SKILLS)
                        break;
                    // Skills on the bar have their entries in group type 4, so they are left out
                    // here.
                    if (OnSkillBar(agent, skill))
                        continue;
                    AddSkillEntry(group, skill);
                    ++listed;
                }
            }
            break;
        case 4:
            // Without a controlled character there are no professions and no bar.
            if (!agent)
                break;
            // This type is not sorted, so entries appear in the order they are added: primary
            // profession, secondary profession, then the bar from the first slot to the last.
            AddProfessionEntry(group, s_sources.professionPrimary(agent));
            AddProfessionEntry(group, s_sources.professionSecondary(agent));
            for (uint32_t hotKey = 0; hotKey < SKILL_BAR_SLOTS; ++hotKey) {
                uint32_t skill = 0;
                // An empty slot can be answered successfully with skill 0, so both the result and
                // the id are tested.
                if (s_sources.hotKeySkill(agent, hotKey, &skill) && skill)
                    AddSkillEntry(group, skill);
            }
            break;
        case 5:
            for (const auto& link : s_fixedLinks) {
                // Copied to a local because the message takes the address of a non-const value,
                // while the table is constant.
                const uint32_t urlId = link[1];
                if (const uint32_t entry = CHelpEntryGroupFrameAddEntry(group, TextMakeCoded(link[0])))
                    FrameSendMessage(entry, LINK_MSG_URL, (void*)&urlId, nullptr);
            }
            break;
        default:
            break;
    }
}

// Nonzero when entry A belongs after entry B: their labels in natural order.
int32_t CHelpEntryGroupFrameCompareEntries(uint32_t entryA, uint32_t entryB) {
    TArray<char16_t> a, b;
    FrameSendMessage(entryA, LINK_MSG_LABEL_TEXT, nullptr, &a);
    FrameSendMessage(entryB, LINK_MSG_LABEL_TEXT, nullptr, &b);
    char16_t textA[ENTRY_LABEL_CHARS] = {}, textB[ENTRY_LABEL_CHARS] = {};
    // An entry that returns no text is compared as an empty string. Once its label is decoded, the
    // entry notifies the group and the list is sorted again.
    StrCopy(textA, a.Count() ? a.Data() : u"", ENTRY_LABEL_CHARS);
    StrCopy(textB, b.Count() ? b.Data() : u"", ENTRY_LABEL_CHARS);
    return CtlTextSelectableCompare(textA, textB) > 0 ? 1 : 0;
}

void CHelpEntryGroupFrameCreate(const FrameMsgHdr* hdr, const HelpEntryGroupCreate* create) {
    // The instance comes first, since the steps below store into it and the proc finds the group
    // through it for later messages.
    CHelpEntryGroupFrame* group = CtlInstanceCreate<CHelpEntryGroupFrame>(hdr);
    if (!group)
        return;
    // Missing creation data is turned into an invalid type, so one test below covers both cases. A
    // refused group keeps its instance but has no children and no subscriptions.
    const uint32_t groupType = create ? create->groupType : HELP_ENTRY_GROUP_TYPES;
    ASSERTMSG(groupType < HELP_ENTRY_GROUP_TYPES, "groupType < HELP_ENTRY_GROUP_TYPES");
    if (groupType >= HELP_ENTRY_GROUP_TYPES)
        return;
    group->m_groupType = groupType;
    const GroupType& type = Type(groupType);
    const bool header = (hdr->styles & HELP_ENTRY_GROUP_STYLE_HEADER) != 0;
    // A group without a header has nothing that opens it: its list is always shown.
    const bool open = !header || OpenBit(groupType);
    if (header) {
        const char16_t* codedName = TextMakeCoded(type.headerText);
        ASSERTMSG(codedName, "codedName");
        const uint32_t head =
            FrameCreate(hdr->frameId, GROUP_HEADER_STYLES, HELP_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc, nullptr, nullptr);
        // The header and the list get the same open value, so the header's mark agrees with what
        // is shown from the start.
        FrameSendMessage(head, HEADER_MSG_OPEN, (void*)(uintptr_t)(open ? 1 : 0), nullptr);
        if (codedName)
            FrameSendMessage(head, 73, (void*)codedName, nullptr);
    }
    const uint32_t list =
        FrameCreate(hdr->frameId, GROUP_LIST_STYLES, HELP_GROUP_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameShow(list, open ? 1 : 0);
    // The comparison is set before the first fill, so entries of a sorted type are placed in order
    // as they arrive.
    if (type.sorted)
        FrameSendMessage(list, 84, (void*)CHelpEntryGroupFrameCompareEntries, nullptr);
    Ui::CLayout& layout = group->m_layout;
    layout.Clear();
    layout.SetFrame(hdr->frameId);
    // One column with the header above the list. The header is named here even for a group that
    // was made without one.
    layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, 0);
    layout.AddFrame(HELP_GROUP_CHILD_HEADER, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, 1);
    layout.AddFrame(HELP_GROUP_CHILD_LIST, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, 1);
    layout.End();
    // The list, its order and the layout must exist before this call, because it adds entries
    // straight away. Subscribing comes last, so refresh messages reach only a finished group.
    CHelpEntryGroupFrameFill(group);
    for (uint32_t msgId : type.refresh)
        FrameSubscribe(hdr->frameId, msgId);
}

void CHelpEntryGroupFrameOnNotify(CHelpEntryGroupFrame* group, const FrameMsgNotify* n) {
    if (n->childCode == HELP_GROUP_CHILD_HEADER && n->notifyId == HEADER_NOTIFY_CLICK) {
        // The header passes its new state as the notification's data, where any non-null value
        // means open.
        const bool open = n->notifyData != nullptr;
        if (const uint32_t list = GroupList(group))
            FrameShow(list, open ? 1 : 0);
        // Stored by type and not by group, so a group of this type made later starts in the same
        // state.
        SetOpenBit(group->m_groupType, open);
        // Showing or hiding the list changes the group's height. The group must be laid out again
        // and its parent asked for a new size, or the groups below would not move.
        FrameInvalidateLayout(group->m_frameId);
        FrameRequestResize(group->m_frameId);
        return;
    }
    if (n->childCode != HELP_GROUP_CHILD_LIST)
        return;
    // The count is set to 0 directly, without telling the parent. Later calls find no list through
    // GroupList and stop there.
    if (n->notifyId == FRAME_NOTIFY_DESTROY) {
        // The list and its entries go: nothing is available any more.
        group->m_availablePageCount = 0;
        return;
    }
    // An entry's notification arrives wrapped: the list sends its own id 6, and the data names the
    // entry and the id the entry used. The two ids are separate, even though LINK_NOTIFY_AVAILABLE
    // is also 6.
    if (n->notifyId != 6 || !n->notifyData)
        return;
    const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
    // Each of these must stand for a real change of one entry, since the count moves by one every
    // time.
    if (item->notifyId == LINK_NOTIFY_AVAILABLE) {
        const bool available = item->notifyData != nullptr;
        if (available)
            CHelpEntryGroupFramePageAdded(group);
        else
            CHelpEntryGroupFramePageGone(group);
        // The entry is shown or hidden after the count has changed, so the parent may already have
        // shown the group by then.
        CtlFrameListShowItem(n->childId, item->childCode, available ? 1 : 0);
    } else if (item->notifyId == LINK_NOTIFY_LABEL_DECODED && Type(group->m_groupType).sorted) {
        // A label decoded after its entry was placed: the order is made again.
        FrameSendMessage(n->childId, 80, nullptr, nullptr);
    }
}

} // namespace GmHelpGuideLocal

// Used both for the current mission among the quests and for the recent missions, so the same
// mission is labelled the same way in both groups.
void CHelpEntryGroupFrame::CreateEntryForWikiMission(uint32_t missionId, uint32_t missionMap) {
    using namespace GmHelpGuideLocal;
    // Checked before the table is read, because the current mission comes straight from the game
    // sources and has not passed the test in HelpGuideAddWikiMission.
    if (missionId >= MISSIONS) {
        LogMsgAnsi(LOG_ERROR, "GmHelpGuide: mission %u is not known; no wiki entry", missionId);
        return;
    }
    missionMap = NormalMissionMap(missionMap);
    const ConstMissionClientData* data = ConstMissionGetClientData(missionId);
    if (!data)
        return;
    // For a mission of map type 7 this gives 70148 as a game map and 70149 as an outpost. The
    // label, text 70139, joins the mission's name and this text.
    const uint32_t typeText = HelpGuideWikiTypeText(missionId, missionMap, data->type);
    const char16_t* label = TextMakeCodedParams(70139, {TextParamCoded(PARAM_SEG1, TextMakeCoded(data->name)),
                                                        TextParamCoded(PARAM_SEG2, TextMakeCoded(typeText))});
    const uint32_t entry = CHelpEntryGroupFrameAddEntry(this, label);
    // The link is two words, id first and map second. The map is the normalized one, so label and
    // link agree.
    const uint32_t link[2] = {missionId, missionMap};
    if (entry)
        FrameSendMessage(entry, LINK_MSG_MISSION, (void*)link, nullptr);
}

// ---- the recent lists ---------------------------------------------------------------------------------------
void HelpGuideContextCreate() {
    // Calling it again keeps the existing lists.
    if (!HelpGuide::s_context)
        HelpGuide::s_context = new HelpGuide::Context();
}

// Empties both lists but keeps the context. No message is sent, so groups on screen keep their
// entries until something makes them refill.
void HelpGuideContextReset() {
    if (HelpGuide::s_context)
        *HelpGuide::s_context = HelpGuide::Context();
}

void HelpGuideContextDestroy() {
    delete HelpGuide::s_context;
    // Cleared so that later calls see that there is no context; deleting twice is then harmless as
    // well.
    HelpGuide::s_context = nullptr;
}

void HelpGuideAddWikiMission(uint32_t missionId, uint32_t missionMap) {
    using namespace GmHelpGuideLocal;
    if (missionId >= MISSIONS) {
        LogMsgAnsi(LOG_ERROR, "GmHelpGuide: mission %u is not known; the recent missions stay as they were", missionId);
        return;
    }
    // Normalized before the comparison, so map values 1 and 2 for the same mission count as one
    // entry and not two.
    missionMap = NormalMissionMap(missionMap);
    if (!s_context)
        return;
    const HelpGuideWikiMission entry = {missionId, missionMap};
    // An entry is the pair of id and map: the same mission seen as an outpost and as a game map
    // takes two places. The broadcast goes out only when the list changed, and it makes the group
    // of recent missions refill.
    if (PutAtHead(&s_context->wikiMissions, entry, HELP_GUIDE_RECENT_MISSIONS,
                  [](const HelpGuideWikiMission& a, const HelpGuideWikiMission& b) {
                      return a.missionId == b.missionId && a.missionMap == b.missionMap;
                  }))
        FrameBroadcastMessage(UI_MSG_HELP_GUIDE_MISSIONS, nullptr, nullptr);
}

void HelpGuideAddSkill(uint32_t skill) {
    using namespace GmHelpGuideLocal;
    if (skill >= SKILLS) {
        LogMsgAnsi(LOG_ERROR, "GmHelpGuide: skill %u is not known; the recent skills stay as they were", skill);
        return;
    }
    if (!s_context)
        return;
    // A skill seen again moves to the front, and the group is told. If it is at the front already,
    // nothing is sent.
    if (PutAtHead(&s_context->skills, skill, HELP_GUIDE_RECENT_SKILLS, [](uint32_t a, uint32_t b) { return a == b; }))
        FrameBroadcastMessage(UI_MSG_HELP_GUIDE_SKILLS, nullptr, nullptr);
}

// The caller's array must have room for the full limit, since the whole list is copied without
// another size check. Only as many elements as the return value says are written.
unsigned HelpGuideGetWikiMissions(HelpGuideWikiMission out[HELP_GUIDE_RECENT_MISSIONS]) {
    if (!HelpGuide::s_context)
        return 0;
    const auto& list = HelpGuide::s_context->wikiMissions;
    std::copy(list.begin(), list.end(), out);
    return (unsigned)list.size();
}

// Copies the full recent list, including skills on the bar; leaving those out is done only when
// the group fills.
unsigned HelpGuideGetSkills(uint32_t out[HELP_GUIDE_RECENT_SKILLS]) {
    if (!HelpGuide::s_context)
        return 0;
    const auto& list = HelpGuide::s_context->skills;
    std::copy(list.begin(), list.end(), out);
    return (unsigned)list.size();
}

// The range is inclusive at both ends, so map type 9 still matches the row 5 to 9. The map is
// normalized here too, because callers from outside may pass it raw.
uint32_t HelpGuideWikiTypeText(uint32_t missionId, uint32_t missionMap, uint32_t mapType) {
    using namespace GmHelpGuideLocal;
    missionMap = NormalMissionMap(missionMap);
    for (const TypeTextRow& row : s_typeTexts)
        if (row.missionMap == missionMap && mapType >= row.firstType && mapType <= row.lastType)
            return row.text;
    LogMsgAnsi(LOG_ERROR,
               "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and "
               "missionMap (%u)",
               missionId, missionMap);
    return STR_NONE;
}

bool HelpGuideGroupTypeIsOpen(uint32_t groupType) {
    return GmHelpGuideLocal::OpenBit(groupType);
}

// Null puts the game's own functions back. The table is copied, so the caller's need not outlive
// the call, but every pointer in it must be set, as they are called without a test.
void GmHelpGuideSetSources(const GmHelpGuideSources* sources) {
    GmHelpGuideLocal::s_sources = sources ? *sources : GmHelpGuideLocal::s_defaults;
}

GmHelpGuideSources* GmHelpGuideGetSources() {
    // Points to the live table, so a write through it takes effect at the next call without
    // GmHelpGuideSetSources.
    return &GmHelpGuideLocal::s_sources;
}

// ---- the entry group ------------------------------------------------------------------------------------------
int32_t CHelpEntryGroupFrameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmHelpGuideLocal;
    // The class messages are handled before the frame test below, as they concern the class and
    // not one group.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!sm_groupTypeOpenBits, "!sm_groupTypeOpenBits");
            // An existing vector is kept, so a second registration neither leaks it nor loses the
            // open states.
            if (!sm_groupTypeOpenBits)
                sm_groupTypeOpenBits = new std::vector<uint32_t>();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            delete sm_groupTypeOpenBits;
            sm_groupTypeOpenBits = nullptr;
            return 0;
        default:
            break;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // For creation, msg points to the pointer to the creation data, hence the double
        // indirection. The default proc still runs afterwards.
        CHelpEntryGroupFrameCreate(hdr, msg ? *(const HelpEntryGroupCreate* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    // Messages can come before the instance is made or after it is gone. Those go to the default
    // proc, so the cases below can rely on a group.
    CHelpEntryGroupFrame* group = hdr->param && *hdr->param ? CtlInstanceGet<CHelpEntryGroupFrame>(hdr) : nullptr;
    if (!group)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // After this the group pointer is no longer valid, and the code that follows uses only
            // hdr.
            CtlInstanceDestroy<CHelpEntryGroupFrame>(hdr);
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                CHelpEntryGroupFrameOnNotify(group, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        // Lets a parent ask for the current state. The notifications report only changes, so a
        // parent needs this to learn where a new group starts.
        case HELP_ENTRY_GROUP_MSG_AVAILABLE:
            if (result)
                *(uint32_t*)result = group->m_availablePageCount ? 1 : 0;
            return 0;
        default:
            if (hdr->msgId >= 0x10000000) {
                const std::vector<uint32_t>& refresh = Type(group->m_groupType).refresh;
                // UI messages the group type does not list are left to the default proc.
                if (std::find(refresh.begin(), refresh.end(), hdr->msgId) == refresh.end())
                    break;
                // A message without data cannot name an agent, so it does not refill the group
                // either. The agent is compared with the one controlled now, not with the one at
                // the last fill.
                if (ForControlledAgentOnly(hdr->msgId) && (!msg || *(const uint32_t*)msg != s_sources.controlledAgent()))
                    break;
                CHelpEntryGroupFrameFill(group);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the page list ------------------------------------------------------------------------------------------------
namespace GmHelpGuideLocal {

constexpr uint32_t PAGE_LIST_STYLES = 768, HEADING_STYLES = 0x80300;
constexpr int32_t HEADING_TEXT_STYLE = 8;
constexpr uint32_t PAGES_PLACEMENT = 0x130;
constexpr float PAGES_GAP = 12;

// The group type is also the item's child code, so GmHelpGuidePagesProc can show or hide the right
// item from a notification alone. A type can therefore appear only once per list.
void GmHelpGuideAddGroup(uint32_t list, uint32_t groupType, uint32_t styles) {
    const HelpEntryGroupCreate create = {groupType};
    const uint32_t group = CtlFrameListAddItem(list, styles, (int32_t)groupType, CHelpEntryGroupFrameProc, (void*)&create);
    if (!group)
        return;
    // Asked after the item exists, so the first visibility does not depend on notifications sent
    // while the group was still being created.
    uint32_t available = 0;
    FrameSendMessage(group, HELP_ENTRY_GROUP_MSG_AVAILABLE, nullptr, &available);
    CtlFrameListShowItem(list, (int32_t)groupType, available ? 1 : 0);
}

void GmHelpGuideBuildGroups(uint32_t pages) {
    const uint32_t fixed = FrameGetChild(pages, HELP_PAGES_CHILD_FIXED);
    const uint32_t groups = FrameGetChild(pages, HELP_PAGES_CHILD_GROUPS);
    // The fixed links have their own list and no header style, so they cannot be closed. The
    // remaining types are added with headers in the order 0, 4, 3, 2, 1, which is the order shown
    // unless the list sorts.
    if (fixed)
        GmHelpGuideAddGroup(fixed, 5, 0);
    if (groups)
        for (uint32_t groupType : {0u, 4u, 3u, 2u, 1u})
            GmHelpGuideAddGroup(groups, groupType, HELP_ENTRY_GROUP_STYLE_HEADER);
}

// Places (or, with occupied, measures) the headings and the lists from the top.
void PagesLayout(uint32_t pages, FrameRect margins, FrameVec2* occupied) {
    // One order serves both measuring and placing. If the two differed, the height answered would
    // not fit what is then laid out. The -1 is no child but a gap of PAGES_GAP.
    const int32_t order[] = {HELP_PAGES_CHILD_FIXED_HEADING, HELP_PAGES_CHILD_FIXED, -1,
                             HELP_PAGES_CHILD_GROUPS_HEADING, HELP_PAGES_CHILD_GROUPS};
    for (int32_t code : order) {
        if (code < 0) {
            // The margins are this function's own copy and shrink with each step, so each child
            // starts where the one before it ended. Measuring also adds what was used to occupied.
            if (occupied)
                FrameMarginsConsume(PAGES_GAP, FRAME_MARGINS_TOP, &margins, occupied);
            else
                FrameMarginsInset(PAGES_GAP, FRAME_MARGINS_TOP, &margins);
            continue;
        }
        const uint32_t child = FrameGetChild(pages, code);
        // A missing child takes no space, and the others move up.
        if (!child)
            continue;
        if (occupied)
            FrameCalcMargins(child, PAGES_PLACEMENT, &margins, occupied, nullptr);
        else
            FrameSetMargins(child, PAGES_PLACEMENT, &margins, nullptr);
    }
}

} // namespace GmHelpGuideLocal

int32_t GmHelpGuidePagesProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmHelpGuideLocal;
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Both lists must exist before GmHelpGuideBuildGroups, which looks them up by child
            // code and skips any it does not find.
            FrameCreate(frameId, PAGE_LIST_STYLES, HELP_PAGES_CHILD_FIXED, CtlFrameListProc, nullptr, nullptr);
            FrameCreate(frameId, PAGE_LIST_STYLES, HELP_PAGES_CHILD_GROUPS, CtlFrameListProc, nullptr, nullptr);
            const uint32_t headings[2][2] = {{HELP_PAGES_CHILD_FIXED_HEADING, 69096}, {HELP_PAGES_CHILD_GROUPS_HEADING, 70163}};
            for (const auto& h : headings) {
                const uint32_t text = FrameCreate(frameId, HEADING_STYLES, (int32_t)h[0], CtlTextProc,
                                                  (void*)TextMakeCoded(h[1]), nullptr);
                FrameSetTextStyle(text, HEADING_TEXT_STYLE);
            }
            // Comes after the headings, so all the children are there when groups begin to report
            // their availability.
            GmHelpGuideBuildGroups(frameId);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Items of the two lists report through the list's id 6, wrapped in the same way as
            // entries report to their group.
            if (!n || n->notifyId != 6 || !n->notifyData ||
                (n->childCode != HELP_PAGES_CHILD_FIXED && n->childCode != HELP_PAGES_CHILD_GROUPS))
                break;
            const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
            // This 6 is the one sent by CHelpEntryGroupFramePageAdded and
            // CHelpEntryGroupFramePageGone, with non-null data while the group has a page.
            if (item->notifyId == 6)
                CtlFrameListShowItem(n->childId, item->childCode, item->notifyData ? 1 : 0);
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                PagesLayout(frameId, FrameRect{0, 0, size->width, size->height}, nullptr);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (!calc || !calc->answer)
                break;
            FrameVec2 occupied = {0, 0};
            // A height of 0 or less is taken as no limit and replaced by a very large one, so
            // nothing is cut short. With limits of 300 by 0, the pages are measured in 300 by
            // 1000000, and the answer is 300 wide and as high as the children need.
            PagesLayout(frameId, FrameRect{0, 0, calc->maxDims.x, calc->maxDims.y > 0 ? calc->maxDims.y : 1e6f}, &occupied);
            *calc->answer = FrameVec2{calc->maxDims.x, occupied.y};
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the window ---------------------------------------------------------------------------------------------------
namespace GmHelpGuideLocal {

constexpr uint32_t SEARCH_STYLES = 0x20100, SEPARATOR_STYLES = 0x2100, VIEW_STYLES = 0x20100;
constexpr uint32_t STR_SEARCH = 70138;
constexpr float SEARCH_MIN_WIDTH = 100, SEARCH_GAP = 3;
constexpr uint32_t SEPARATOR_PLACEMENT = 0x121, VIEW_PLACEMENT = 0x160;
constexpr uint32_t SEARCH_URL_CHARS = 256, SEARCH_TEXT_CHARS = 256;
constexpr uint32_t EDIT_NOTIFY_ENTER = 9, BUTTON_MSG_CLICK = 70;

void GmHelpGuideSearch(uint32_t window) {
    const uint32_t edit = FrameGetChild(window, HELP_GUIDE_CHILD_EDIT);
    TArray<char16_t> searchText;
    ArraySetCount(&searchText, SEARCH_TEXT_CHARS);
    // Makes the text empty from the start, so a missing edit field leads to the plain search page.
    searchText[0] = 0;
    ASSERTMSG(searchText.Count(), "searchText.Count()");
    if (edit)
        CtlEditGetText(edit, searchText.Data(), searchText.Count());
    // Ends the string even if the field's text fills the whole buffer.
    searchText[searchText.Count() - 1] = 0;
    char url[SEARCH_URL_CHARS] = {};
    // With text, the address carries the encoded search; without, it is the search page itself.
    // Since url starts zeroed, a builder that writes nothing leaves it empty, and no page is
    // opened.
    if (searchText[0])
        UrlEncodeSearch(searchText.Data(), sizeof(url), url);
    else
        UrlFormat(URL_ID_WIKI_SEARCH, sizeof(url), url);
    if (url[0])
        UiOpenUrl(url);
}

// The search row is placed first, because its height decides what is left for the separator and
// the view.
void GmHelpGuideLayout(uint32_t window, float width, float height) {
    const uint32_t button = FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH);
    const uint32_t edit = FrameGetChild(window, HELP_GUIDE_CHILD_EDIT);
    FrameVec2 buttonDims = {0, 0};
    if (button) {
        const FrameVec2 fit = FrameCalcFitDims(button, FrameVec2{width, height});
        // In a window 400 wide, a button that fits in 80 by 24 is widened to 100 and placed at x
        // 300. The edit field then gets 400 - 100 - 3 = 297.
        buttonDims = FrameVec2{std::max(fit.x, SEARCH_MIN_WIDTH), fit.y};
        FrameMove(button, FrameVec2{width - buttonDims.x, 0}, buttonDims);
    }
    if (edit) {
        // Kept at 0 or more, since a window narrower than the button and the gap would give a
        // negative width.
        const float editWidth = std::max(0.0f, width - buttonDims.x - SEARCH_GAP);
        const FrameVec2 fit = FrameCalcFitDims(edit, FrameVec2{editWidth, height});
        // The field is centred on the button's height: with a button 24 high and a field 20 high
        // it sits at y 2.
        FrameMove(edit, FrameVec2{0, (buttonDims.y - fit.y) / 2}, FrameVec2{editWidth, fit.y});
    }
    FrameRect margins = {0, 0, width, height};
    // The row starts at y 0, so its height is taken off the bottom edge and the rest is free for
    // the children below.
    FrameMarginsInset(buttonDims.y, FRAME_MARGINS_BOTTOM, &margins);
    // Placed before the view, because both work on the same margins: the separator takes its part
    // first and the view gets what remains.
    if (const uint32_t separator = FrameGetChild(window, HELP_GUIDE_CHILD_SEPARATOR))
        FrameSetMargins(separator, SEPARATOR_PLACEMENT, &margins, nullptr);
    if (const uint32_t view = FrameGetChild(window, HELP_GUIDE_CHILD_VIEW))
        FrameSetMargins(view, VIEW_PLACEMENT, &margins, nullptr);
}

} // namespace GmHelpGuideLocal

int32_t GmHelpGuideProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    using namespace GmHelpGuideLocal;
    // Answered before the frame test, so the class can be described without a frame. The base proc
    // is what FrameDefProc builds on for messages not handled here.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The window takes the presses and the pointer over itself, as every window.
            FrameSetMouseFlags(frameId, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            FrameCreate(frameId, SEARCH_STYLES, HELP_GUIDE_CHILD_SEARCH, UiCtlBtnProc, (void*)TextMakeCoded(STR_SEARCH),
                        nullptr);
            FrameCreate(frameId, 0, HELP_GUIDE_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
            FrameCreate(frameId, SEPARATOR_STYLES, HELP_GUIDE_CHILD_SEPARATOR, UiCtlBackgroundProc, nullptr, nullptr);
            // The view is given a proc and makes the page list itself, so the window does not
            // handle the pages directly. The record is a local and lasts only through this call.
            CtlViewFrameRecord content = {0, GmHelpGuidePagesProc, nullptr};
            FrameCreate(frameId, VIEW_STYLES, HELP_GUIDE_CHILD_VIEW, UiCtlViewProc, &content, nullptr);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n)
                break;
            // Both ways to search end here: a click on the button, and the Enter key through the
            // click sent below.
            if (n->childCode == HELP_GUIDE_CHILD_SEARCH && n->notifyId == 6) {
                GmHelpGuideSearch(frameId);
                return 0;
            }
            if (n->childCode == HELP_GUIDE_CHILD_EDIT && n->notifyId == EDIT_NOTIFY_ENTER) {
                // Enter presses the button instead of searching directly, so the search is started
                // in one place only. Without a button, Enter does nothing.
                if (const uint32_t button = FrameGetChild(frameId, HELP_GUIDE_CHILD_SEARCH))
                    FrameSendMessage(button, BUTTON_MSG_CLICK, nullptr, nullptr);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (size)
                GmHelpGuideLayout(frameId, size->width, size->height);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
