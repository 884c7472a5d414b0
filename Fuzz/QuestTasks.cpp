// Fuzz target for the quest log: objectives texts cut into lines (any wide text: tokens in
// any case, stray braces, no terminator inside the input's bytes), and the quest UI
// messages the character client broadcasts, in any order, into an open quest log: quests
// with any ids, flags, category and name texts of any length (coded or not), descriptions
// and objectives, activations of quests the log may not hold, removals, the mission's
// objectives, clicks on entries, the abandon button and its confirmation, language
// changes and reopening the log. The store behind the log is the input's; it stays
// consistent with what it broadcasts, as the character client's does. Nothing may read
// past a string (ASan, UBSan) and no input may reach an assertion.
//
// Input: operations, each a byte whose low 3 bits pick the operation; the bytes after it
// are its values. Texts are a length byte and that many 16-bit words.
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzBoxFont.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/Quest/QuestLocal.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

namespace QuestTasksFuzz {

FuzzFrames s_frames;
FuzzScratch s_scratch; // the data archive's file

constexpr int32_t LOG_CODE = 57;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Quest {
    uint32_t flags = 0;
    std::u16string category, name;
    bool desc = false;
    std::u16string description, objectives, summary;
    uint32_t mission = CHAR_QUEST_NO_MISSION;
};
struct Objective {
    std::u16string text;
    uint32_t flags = 0;
};
std::map<uint32_t, Quest> s_quests;
std::map<uint32_t, Objective> s_objectives;
uint32_t s_active = 0, s_map = MISSION_MAP_OUTPOST;

template <class M>
uint32_t EnumOf(const M& map, uint32_t* iterator) {
    auto it = map.begin();
    for (uint32_t i = 0; i < *iterator && it != map.end(); ++i)
        ++it;
    if (it == map.end())
        return CHAR_QUEST_NONE;
    ++*iterator;
    return it->first;
}
uint32_t Enum(uint32_t* iterator) {
    return EnumOf(s_quests, iterator);
}
void GetText(uint32_t id, CharCliQuestText* out) {
    auto it = s_quests.find(id);
    *out = it == s_quests.end()
               ? CharCliQuestText{u"", u"", 0}
               : CharCliQuestText{it->second.category.c_str(), it->second.name.c_str(), it->second.flags};
}
bool GetDesc(uint32_t id, CharCliQuestDesc* out) {
    auto it = s_quests.find(id);
    if (it == s_quests.end() || !it->second.desc) {
        *out = CharCliQuestDesc{u"", u"", u"", 0};
        return false;
    }
    const Quest& q = it->second;
    *out = CharCliQuestDesc{q.description.c_str(), q.objectives.c_str(), q.summary.c_str(), q.mission};
    return true;
}
bool GetActive(uint32_t* quest, CharCliPoint* point, uint32_t* mission) {
    const bool has = s_active && s_quests.count(s_active);
    if (quest)
        *quest = has ? s_active : 0;
    if (point)
        *point = has && (s_quests[s_active].flags & 2) ? CharCliPoint{1, 1, 0, 0} : CharCliPoint{kInf, kInf, 0, 0};
    if (mission)
        *mission = CHAR_QUEST_NO_MISSION;
    return has;
}
uint32_t SetActive(uint32_t id) {
    s_active = id;
    return 0;
}
uint32_t ClearActive() {
    s_active = 0;
    return 0;
}
uint32_t Request(uint32_t) {
    return 0;
}
uint32_t ObjectiveEnum(uint32_t* iterator) {
    return EnumOf(s_objectives, iterator);
}
void ObjectiveGet(uint32_t id, CharCliQuestLogText* out) {
    auto it = s_objectives.find(id);
    *out = it == s_objectives.end() ? CharCliQuestLogText{u"", 0}
                                    : CharCliQuestLogText{it->second.text.c_str(), it->second.flags};
}
uint32_t GetMap() {
    return s_map;
}
uint32_t MissionId() {
    return 3;
}
uint32_t MissionName(uint32_t mission) {
    return mission < 877 ? 1000 + mission : TEXT_STRING_ID_NONE;
}
const QuestSources s_sources = {Enum,    GetText,       GetDesc,      GetActive, SetActive, ClearActive, Request,
                                Request, ObjectiveEnum, ObjectiveGet, GetMap,    MissionId, MissionName};

// A text: a length byte, then that many words; now and then wrapped as a coded literal.
std::u16string Text(FuzzReader* in) {
    const uint32_t head = in->U8();
    std::u16string text;
    for (uint32_t i = 0; i < (head & 0x3F) && !in->AtEnd(); ++i)
        text.push_back((char16_t)in->U16());
    // Texts end at their first terminator, as the client's copies do.
    text = text.c_str();
    if ((head & 0xC0) == 0x40)
        return TextMakeCodedParams(8, {TextParamText(PARAM_STR1, text.c_str())});
    if ((head & 0xC0) == 0x80)
        return TextMakeCoded(in->U16());
    return text;
}

uint32_t QuestId(FuzzReader* in) {
    const uint32_t pick = in->U8();
    return pick & 0x80 ? in->U32() : pick % 12;
}

uint32_t Log() {
    return FrameGetChild(0, LOG_CODE);
}

void Open() {
    if (Log())
        return;
    const uint32_t log = FrameCreate(0, 0x20, LOG_CODE, QuestLogProc, nullptr, u"Quest");
    FrameMove(log, FrameVec2{40, 40}, FrameVec2{400, 600});
}

void Broadcast(uint32_t msgId, uint32_t id) {
    const CharCliQuestMsg payload = {id, kInf, kInf, 0, 0, CHAR_QUEST_NO_MISSION, 0};
    FrameBroadcastMessage(msgId, &payload, nullptr);
}

// The quest of an entry the list holds, picked by the input (none when the list is empty).
bool PickListed(FuzzReader* in, QuestTag* tag) {
    if (s_quests.empty() && s_objectives.empty())
        return false;
    const uint32_t pick = in->U8() % (s_quests.size() + 1);
    if (pick == s_quests.size()) {
        *tag = QUEST_TAG_MISSION;
        return !s_objectives.empty();
    }
    auto it = s_quests.begin();
    std::advance(it, pick);
    *tag = QuestTag{QUEST_TYPE_CHALLENGE, it->first};
    return it->first < QUEST_CHALLENGE_ID_LIMIT;
}

void Quests(FuzzReader* in) {
    const uint32_t op = in->U8() % 6;
    const uint32_t id = QuestId(in);
    switch (op) {
        case 0: { // added (or sent again)
            Quest& q = s_quests[id];
            q.flags = in->U8() & ~1u;
            q.category = Text(in);
            q.name = Text(in);
            Broadcast(UiMsgQuestAdded, id);
            break;
        }
        case 1: // removed, held or not
            s_quests.erase(id);
            if (s_active == id)
                s_active = 0;
            Broadcast(UiMsgQuestRemoved, id);
            break;
        case 2: { // description and objectives
            auto it = s_quests.find(id);
            if (it == s_quests.end())
                break;
            Quest& q = it->second;
            q.desc = true;
            q.description = Text(in);
            q.objectives = Text(in);
            q.summary = Text(in);
            q.mission = in->U8() & 1 ? in->U16() % 900 : CHAR_QUEST_NO_MISSION;
            Broadcast(UiMsgQuestDescFilled, id);
            break;
        }
        case 3: // the server's activation, of a quest held or not
            if (s_quests.count(id))
                s_active = id;
            Broadcast(UiMsgQuestActiveChanged, id);
            break;
        case 4: // a marker
            if (s_quests.count(id)) {
                s_quests[id].flags |= 2;
                Broadcast(UiMsgQuestMarkerSet, id);
            }
            break;
        default:
            s_map = in->U8() & 1 ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME;
            break;
    }
}

void Objectives(FuzzReader* in) {
    const uint32_t op = in->U8() % 3;
    const uint32_t id = in->U8() & 0x80 ? in->U32() : in->U8() % 8;
    if (op == 0) {
        if (s_objectives.count(id))
            return; // the client tells of an objective once
        Objective& o = s_objectives[id];
        o.text = Text(in);
        o.flags = in->U8() & 3;
        const CharCliQuestLogMsg added = {id, o.text.c_str(), o.flags};
        FrameBroadcastMessage(UiMsgObjectiveAdded, &added, nullptr);
        return;
    }
    auto it = s_objectives.find(id);
    if (it == s_objectives.end())
        return;
    const uint32_t payload[1] = {id};
    if (op == 1) {
        it->second.flags |= 2;
        FrameBroadcastMessage(UiMsgObjectiveCompleted, payload, nullptr);
    } else {
        it->second.text = Text(in);
        FrameBroadcastMessage(UiMsgObjectiveText, payload, nullptr);
    }
}

void Choose(FuzzReader* in) {
    const uint32_t log = Log();
    if (!log)
        return;
    const uint32_t view = FrameGetChild(log, QUEST_LOG_CHILD_LIST);
    QuestTag tag = QUEST_TAG_NONE;
    switch (in->U8() % 4) {
        case 0:
            if (PickListed(in, &tag) && view)
                FrameSendMessage(view, QUEST_MSG_SELECT, &tag, nullptr);
            break;
        case 1: // the abandon button, when it can be pressed (a map change closes the game view's windows)
            if (const uint32_t button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
                button && FrameIsShown(button) && FrameIsEnabled(button) && s_map == MISSION_MAP_OUTPOST)
                FrameNotifyParent(button, 6, nullptr, nullptr);
            break;
        case 2:
            if (const uint32_t confirm = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM))
                DlgMsgClose(confirm, in->U8() & 1 ? DLG_MSG_NOTIFY_OK : DLG_MSG_NOTIFY_CANCEL, nullptr);
            break;
        default: // a group header toggled
            if (const uint32_t list = QuestViewContent(view))
                if (const uint32_t group = FrameGetRelative(FrameGetChild(list, 0), FRAME_REL_FIRST, 0))
                    FrameNotifyParent(FrameGetChild(group, 0), 6, (void*)(uintptr_t)(in->U8() & 1), nullptr);
            break;
    }
}

// Any wide text, its terminator added here.
void Tasks(FuzzReader* in) {
    const uint32_t log = Log();
    const uint32_t page = log ? QuestViewContent(FrameGetChild(log, QUEST_LOG_CHILD_DETAILS)) : 0;
    const uint32_t count = in->U8();
    std::u16string text;
    for (uint32_t i = 0; i < count && !in->AtEnd(); ++i) {
        const uint32_t pick = in->U8();
        static const char16_t s_alphabet[] = u"{}sScC ab";
        text.push_back(pick < 200 ? s_alphabet[pick % 9] : (char16_t)in->U16());
    }
    QuestTag tag = QUEST_TAG_NONE;
    if (page)
        FrameSendMessage(page, 70, nullptr, &tag);
    if (page && tag.questType == QUEST_TYPE_CHALLENGE)
        QuestChallengePageSetTasks(page, text.c_str());
}

void Run(FuzzReader* in) {
    s_quests.clear();
    s_objectives.clear();
    s_active = 0;
    s_map = MISSION_MAP_OUTPOST;
    QuestSetSources(&s_sources);
    QuestGroupStaticDataResetForTests();
    for (unsigned ops = 0; ops < 200 && !in->AtEnd(); ++ops) {
        switch (in->U8() & 7) {
            case 0:
            case 1:
                Quests(in);
                break;
            case 2:
                Objectives(in);
                break;
            case 3:
                Choose(in);
                break;
            case 4:
                Tasks(in);
                break;
            case 5:
                if (const uint32_t log = Log(); log && (in->U8() & 3) == 0)
                    FrameDestroy(log);
                else
                    Open();
                break;
            case 6:
                FrameSetLanguage(0, 1);
                break;
            default:
                FrameLayoutPass();
                FrameContentAdvance(0.05f);
                TextUpdate(16);
                break;
        }
    }
    if (const uint32_t log = Log())
        FrameDestroy(log);
    QuestSetSources(nullptr);
}

} // namespace QuestTasksFuzz

// The start-up tables, assertions that abort and an empty default archive (texts and art
// are looked up and not found).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&QuestTasksFuzz::s_scratch, "QuestTasks", "Qv.dat"))
            abort();
        // The groups' open states, which the game's start-up makes (its table is not run here).
        QuestListStartup();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&QuestTasksFuzz::s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzBoxFontDescribe();
    FuzzFramesBegin(&QuestTasksFuzz::s_frames);
    FuzzReader in = {data, size};
    QuestTasksFuzz::Run(&in);
    FrameFontFlush();
    FuzzFramesEnd(&QuestTasksFuzz::s_frames);
    return 0;
}
