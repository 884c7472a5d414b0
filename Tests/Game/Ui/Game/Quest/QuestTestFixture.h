// QuestTestFixture: the quest windows over a made-up quest store and string files that
// hold the windows' texts. The store stands in for the character and mission clients
// (QuestSetSources) and records every request as "19 5", "18", "16 5" or "17 5". One
// string file (ids 2048 to 3071) is held back until the test delivers it, so a test
// decides which names decode late.
#pragma once

#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/Quest/QuestLocal.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QuestTest {

// An id divided by this gives the index of its file: 1116 and 2000 lie in file 1, 2048 in file 2,
// 71288 in file 69 and 73947 in file 72. SetUp must store each of these but the late one.
constexpr uint32_t kPerFile = 1024;
constexpr uint32_t kLateFile = 2;      // ids 2048..3071: held back
constexpr uint32_t STR_LATE = 2048;    // "Zeta"
constexpr uint32_t STR_LATE_2 = 2049;  // "Aardvark"
constexpr uint32_t STR_MISSION = 2000; // "Ascalon"
constexpr uint32_t MISSION_ID = 7;
// File k is kept in the archive under this number plus k, so the held-back file is 3002.
constexpr uint32_t kFileIdBase = 3000;
// An infinite coordinate stands for "no marker" in the points handed to the quest windows.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The tests compare against these words, so changing one changes expected strings elsewhere. Entry
// 8 passes its parameter through unchanged, and both Lit and Late are built on it.
inline const std::map<uint32_t, std::u16string>& Texts() {
    static const std::map<uint32_t, std::u16string> texts = {
        {1, u"(empty)"},
        {8, u"%str1%"},
        {23, u"OK"},
        {24, u"Cancel"},
        {1116, u"Quest Log"},
        {1117, u"Abandon"},
        {1118, u"Abandon?"},
        {1119, u"Outposts only"},
        {1120, u"Quests"},
        {1121, u"%str1% (marked)"},
        {1122, u"Objectives"},
        {1123, u"Mission %str1%"},
        {1124, u"Primary"},
        {1125, u"Cat %str1%"},
        {1126, u"Sum %str1%"},
        {1127, u"Sum %str1% in %str2%"},
        {1128, u"Details"},
        {STR_MISSION, u"Ascalon"},
        {STR_LATE, u"Zeta"},
        {STR_LATE_2, u"Aardvark"},
        {71288, u"Side %str1%"},
        {73947, u"Never abandon"},
    };
    return texts;
}

// A literal as a coded text ("%str1%" with the text).
inline std::u16string Lit(const char16_t* text) {
    return TextMakeCodedParams(8, {TextParamText(PARAM_STR1, text)});
}
// A coded text of a string id of the held-back file, inside "%str1%".
inline std::u16string Late(uint32_t id) {
    // The inner id cannot be resolved until Deliver has written file 2, so such a name keeps a
    // decode pending until then.
    return TextMakeCodedParams(8, {TextParamCoded(PARAM_SEG1, TextMakeCoded(id))});
}

struct Quest {
    uint32_t flags = 0;
    std::u16string category, name;
    bool descFilled = false;
    std::u16string description, objectives, summary;
    uint32_t summaryMission = CHAR_QUEST_NO_MISSION;
    bool marker = false;
};
// The texts are taken as they are, already coded, unlike AddQuest, which wraps plain words itself.
// A quest with a Late name can be built this way.
inline Quest Named(const std::u16string& category, const std::u16string& name, uint32_t flags = 0) {
    Quest q;
    q.category = category;
    q.name = name;
    q.flags = flags;
    return q;
}
struct Objective {
    std::u16string text;
    uint32_t flags = 0;
};

// The maps are ordered by id, so quests and objectives are enumerated in rising order whatever the
// order they were added in. An active value of 0 means no active quest.
struct QuestStore {
    std::map<uint32_t, Quest> quests;
    std::map<uint32_t, Objective> objectives;
    uint32_t active = 0;
    uint32_t map = MISSION_MAP_OUTPOST;
    std::vector<std::string> requests;
};
// The sources are plain functions and cannot carry a test object, so they reach the store through
// this pointer. They do not check it for null, so they may be called only between SetUp and
// TearDown.
inline QuestStore* s_store = nullptr;

inline uint32_t Enum(uint32_t* iterator) {
    auto it = s_store->quests.begin();
    // The iterator is the number of ids already given out, cut to the map's size so that advancing
    // cannot pass the end. With quests 1 and 5 the calls give 1, then 5, then CHAR_QUEST_NONE, and
    // the iterator stays at 2.
    std::advance(it, std::min<size_t>(*iterator, s_store->quests.size()));
    if (it == s_store->quests.end())
        return CHAR_QUEST_NONE;
    ++*iterator;
    return it->first;
}
inline void GetText(uint32_t id, CharCliQuestText* out) {
    // An unknown id throws here. The pointers handed out lead into the store's own strings and
    // hold until that quest is changed or erased; bit 0 of the flags reports a filled description.
    const Quest& q = s_store->quests.at(id);
    *out = CharCliQuestText{q.category.c_str(), q.name.c_str(), q.flags | (q.descFilled ? 1u : 0u)};
}
inline bool GetDesc(uint32_t id, CharCliQuestDesc* out) {
    auto it = s_store->quests.find(id);
    // An unknown quest and one whose description has not arrived look alike to the caller: empty
    // texts and false.
    if (it == s_store->quests.end() || !it->second.descFilled) {
        *out = CharCliQuestDesc{u"", u"", u"", 0};
        return false;
    }
    const Quest& q = it->second;
    *out = CharCliQuestDesc{q.description.c_str(), q.objectives.c_str(), q.summary.c_str(), q.summaryMission};
    return true;
}
inline bool GetActive(uint32_t* quest, CharCliPoint* point, uint32_t* mission) {
    auto it = s_store->quests.find(s_store->active);
    // An active id without a quest in the store counts as nothing active. The entry behind the
    // iterator is read only when this is true.
    const bool has = s_store->active && it != s_store->quests.end();
    if (quest)
        *quest = has ? s_store->active : 0;
    if (point)
        *point = has && it->second.marker ? CharCliPoint{1, 2, 0, 0} : CharCliPoint{kInf, kInf, 0, 0};
    if (mission)
        *mission = CHAR_QUEST_NO_MISSION;
    return has;
}
// The store changes at once but no message goes out. A test that wants the server's answer
// broadcasts it itself.
inline uint32_t SetActive(uint32_t id) {
    s_store->active = id;
    s_store->requests.push_back("19 " + std::to_string(id));
    return 0;
}
inline uint32_t ClearActive() {
    s_store->active = 0;
    s_store->requests.push_back("18");
    return 0;
}
// Only the request is recorded. The quest stays until the test erases it and broadcasts the
// removal, so the time between the two can be tested.
inline uint32_t Abandon(uint32_t id) {
    s_store->requests.push_back("16 " + std::to_string(id));
    return 0;
}
// The description is not filled in here, so a test decides when the answer comes and what it
// holds.
inline uint32_t RequestDesc(uint32_t id) {
    s_store->requests.push_back("17 " + std::to_string(id));
    return 0;
}
// Counts positions in the same way as Enum, over the objectives.
inline uint32_t ObjectiveEnum(uint32_t* iterator) {
    auto it = s_store->objectives.begin();
    std::advance(it, std::min<size_t>(*iterator, s_store->objectives.size()));
    if (it == s_store->objectives.end())
        return CHAR_QUEST_NONE;
    ++*iterator;
    return it->first;
}
inline void ObjectiveGet(uint32_t id, CharCliQuestLogText* out) {
    const Objective& o = s_store->objectives.at(id);
    *out = CharCliQuestLogText{o.text.c_str(), o.flags};
}
inline uint32_t GetMap() {
    return s_store->map;
}
inline uint32_t GetMissionId() {
    return MISSION_ID;
}
// Just one mission has a name; any other id gives the value for "no string".
inline uint32_t MissionName(uint32_t mission) {
    return mission == MISSION_ID ? STR_MISSION : TEXT_STRING_ID_NONE;
}
// The entries are matched by position, so their order must be that of the fields in QuestSources.
// SetActive, Abandon and RequestDesc share one signature, and swapping them would still compile.
inline const QuestSources s_sources = {Enum,        GetText,      GetDesc,     GetActive,     SetActive,
                                       ClearActive, Abandon,      RequestDesc, ObjectiveEnum, ObjectiveGet,
                                       GetMap,      GetMissionId, MissionName};

// Sets up the string files, the text engine and the quest sources for each test, and takes them
// down again. Tests derived from it change m_store, send messages with Broadcast and call Settle
// before they read or click, because texts decode over several steps.
class QuestFixture : public CtlTest {
protected:
    void SetUp() override {
        m_set.stringsPerFile = kPerFile;
        // All 73 files get an id, since a string's file is found by its index, though only a few
        // of them are ever written.
        for (unsigned k = 0; k <= 72; ++k)
            m_set.fileIds.push_back(kFileIdBase + k);
        for (const auto& [id, text] : Texts())
            m_set.records[id] = StringRecordPlain(text);
        m_archive = std::make_unique<FrTestArchive>();
        // These are the files that hold the texts, without file 2, which waits for Deliver. The
        // records must be filled in by now, because a file is built from them.
        for (unsigned k : {0u, 1u, 69u, 72u})
            StoreFile(k);
        CtlTest::SetUp();
        m_context->property->flags = 0; // engine fonts are made in the game's own context
        ASSERT_TRUE(TextTestDescribeBoxFont(TestTempDir(), 0, nullptr));
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, u"body");
        // The download procedure does nothing with the id it is given, so the held-back file can
        // arrive through Deliver alone.
        TextSetDownloadProc([](uint32_t) {}, kPerFile);
        const std::vector<std::u16string> paths = m_set.Paths();
        // These pointers lead into the strings of paths, which must therefore stay untouched until
        // the call below has returned.
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
        // The store is set before the sources that read it, so no source can be called on a null
        // store. TearDown goes the other way round.
        s_store = &m_store;
        QuestSetSources(&s_sources);
        QuestListStartup();
        // Group data and the hash are static and outlive a test, so they are reset both here and
        // in TearDown, and neither a previous test nor a later one is affected.
        QuestGroupStaticDataResetForTests();
        QuestListSetHashForTests(nullptr);
        GmOwnerSeamCallsReset();
    }
    void TearDown() override {
        QuestSetSources(nullptr);
        QuestListSetHashForTests(nullptr);
        QuestGroupStaticDataResetForTests();
        s_store = nullptr;
        FrameFontResetRegistry();
        CtlTest::TearDown();
        // The archive was made before the base class was set up, so it is released after the base
        // class is torn down.
        m_archive.reset();
    }

    // Steps the text engine until the condition holds (a minute of the wall clock at most).
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // The step comes before the check, so the engine moves on at least once even if the
            // condition already holds.
            TextUpdate(32);
            if (done())
                return true;
            ExeSleep(1);
        }
        return false;
    }
    // Every decode that can finish without the held-back file, then a layout pass.
    static bool Settle(unsigned stillWaiting = 0) {
        // The argument is how many decodes are expected to hang on the held-back file. With one
        // Late name, Settle(1) stops waiting at one pending decode.
        const bool ok = PumpUntil([stillWaiting] { return FrameTextDecodePendingCount() <= stillWaiting; });
        for (int i = 0; i < 3; ++i)
            TextUpdate(32);
        FrameLayoutPass();
        // The count is taken again after the extra steps and must match exactly. Fewer than
        // expected is a failure too, since a held-back text would then have decoded early.
        return ok && FrameTextDecodePendingCount() == stillWaiting;
    }
    bool Deliver() {
        StoreFile(kLateFile);
        // With the file in place nothing should be left waiting, so this expects a pending count
        // of 0.
        return Settle();
    }

    // The store's quests.
    Quest& AddQuest(uint32_t id, const char16_t* category, const char16_t* name, uint32_t flags = 0) {
        // An id already in the store keeps its other fields, such as the description and marker.
        // The reference returned holds until the quest is erased or the store replaced. No message
        // is sent, so an open window learns of the quest through Broadcast.
        Quest& q = m_store.quests[id];
        q.category = Lit(category);
        q.name = Lit(name);
        q.flags = flags;
        return q;
    }
    static void Broadcast(uint32_t msgId, uint32_t id) {
        // Only the id varies; the point is infinite and there is no mission, so a marker has to
        // come from the store. The payload lives just for the duration of the call.
        const CharCliQuestMsg payload = {id, kInf, kInf, 0, 0, CHAR_QUEST_NO_MISSION, 0};
        FrameBroadcastMessage(msgId, &payload, nullptr);
    }

    // The list frame inside a view or standing alone.
    static QuestTag Selected(uint32_t listOrView) {
        // The preset value is what a caller gets if the message is not answered.
        QuestTag tag = QUEST_TAG_NONE;
        FrameSendMessage(listOrView, QUEST_MSG_SELECTED, nullptr, &tag);
        return tag;
    }
    static uint32_t Groups(uint32_t list) { return FrameGetChild(list, 0); }
    // The decoded names of the groups, then of their entries, in list order:
    // "Cat A: Alpha, Beta | Primary: Gamma".
    static std::string Outline(uint32_t list) {
        std::string out;
        // The walk asks the parent for its first child and then each child for its next sibling,
        // until it meets 0.
        for (uint32_t group = FrameGetRelative(Groups(list), FRAME_REL_FIRST, 0); group;
             group = FrameGetRelative(0, FRAME_REL_NEXT, group)) {
            if (!out.empty())
                out += " | ";
            TArray<char16_t> name;
            FrameSendMessage(group, 74, nullptr, &name);
            out += Narrow(name);
            out += ":";
            // Child 1 of a group holds its entries. A group without any still appears, as its name
            // and a colon.
            const uint32_t entries = FrameGetChild(group, 1);
            bool first = true;
            for (uint32_t entry = FrameGetRelative(entries, FRAME_REL_FIRST, 0); entry;
                 entry = FrameGetRelative(0, FRAME_REL_NEXT, entry)) {
                TArray<char16_t> entryName;
                FrameSendMessage(entry, 73, nullptr, &entryName);
                out += first ? " " : ", ";
                out += Narrow(entryName);
                first = false;
            }
        }
        return out;
    }
    static std::string Narrow(const TArray<char16_t>& text) {
        std::string out;
        // Each character is cut to one byte, which suits the plain letters of these texts. The
        // walk stops at the terminator, so that is not copied even if the array counts it.
        for (unsigned i = 0; i < text.Count() && text.Data()[i]; ++i)
            out += (char)text.Data()[i];
        return out;
    }
    static std::string Narrow(const char16_t* text) {
        std::string out;
        // A null pointer gives an empty string.
        for (; text && *text; ++text)
            out += (char)*text;
        return out;
    }
    // The entry frame of a tag in the list.
    static uint32_t Entry(uint32_t list, const QuestTag& tag) {
        const int32_t code = QuestTagGetItemCode(tag);
        // The caller need not know the category: each group's list is asked for the item code in
        // turn and the first hit is returned, or 0 if no group has it.
        for (uint32_t group = FrameGetRelative(Groups(list), FRAME_REL_FIRST, 0); group;
             group = FrameGetRelative(0, FRAME_REL_NEXT, group))
            if (const uint32_t entry = CtlFrameListGetItemFrameId(FrameGetChild(group, 1), code))
                return entry;
        return 0;
    }

    QuestStore m_store;
    // Kept after SetUp, since Deliver builds the held-back file from these records later on.
    StringFileSet m_set;
    std::unique_ptr<FrTestArchive> m_archive;

private:
    void StoreFile(unsigned k) {
        const StringBytes bytes = m_set.WholeFile(k);
        // The index must be one of the ids listed in SetUp, 0 to 72; index 2 is written as file
        // 3002.
        m_archive->Write(m_set.fileIds[k], std::string(bytes.begin(), bytes.end()));
    }
};

} // namespace QuestTest
