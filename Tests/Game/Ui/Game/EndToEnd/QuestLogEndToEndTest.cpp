// The quest log end to end over loopback, in the game view's world (GmViewWorld.h): the
// game peer sends a quest log (79 twice, then 72 with a marker, which makes that quest the
// active one), its description with two objectives (75) and a mission objective (186);
// the log opens through the game view's floating dialog row 39 and shows the active quest.
// Clicks injected through the game window choose another quest (the peer hears 19), the
// mission entry (18), and abandon a quest in the outpost through the confirmation (16);
// the peer answers the abandon with the removal (81). The log as text at each step equals
// a golden text, and the log on the Direct3D 9 stand-in's reference rasteriser equals a
// golden PNG before and after. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens
// on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Ui/Game/Quest/QuestLocal.h"

namespace QuestLogEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kQuestRow = 39;
constexpr int32_t kQuestLog = kQuestRow + 18;
constexpr uint32_t kQuestPref = 79;
constexpr uint32_t kWood = 3001, kBoar = 3002, kHill = 3003, kRing = 3004, kWell = 3005, kWellTasks = 3006,
                   kWellText = 3007, kGate = 3008;
constexpr uint32_t kBoarQuest = 3, kRingQuest = 4, kWellQuest = 5;
constexpr uint32_t kTextFiles = 72; // string files up to 73947

// A coded text of one string id without arguments.
std::u16string Coded(uint32_t id) {
    return std::u16string(1, (char16_t)(WORD_VALUE_BASE + id));
}

std::vector<MsgPeerStep> QuestScript() {
    std::vector<MsgPeerStep> script = WorldScript();
    script.push_back(GamePeer::Send(
        Msg(79, {U32(kBoarQuest), U32(0), Text(Coded(kWood)), Text(Coded(kBoar)), Text(u""), U32(877)})));
    script.push_back(GamePeer::Send(
        Msg(79, {U32(kRingQuest), U32(0x40), Text(Coded(kHill)), Text(Coded(kRing)), Text(u""), U32(877)})));
    script.push_back(GamePeer::Send(Msg(72, {U32(kWellQuest), CharTestPair(120, -80), U32(0), U32(0), U32(0),
                                             Text(Coded(kWood)), Text(Coded(kWell)), Text(u""), U32(877)})));
    script.push_back(GamePeer::Send(Msg(75, {U32(kWellQuest), Text(Coded(kWellText)), Text(Coded(kWellTasks))})));
    script.push_back(GamePeer::Send(Msg(186, {U32(1), U32(1), Text(Coded(kGate))})));
    return script;
}

class QuestLogEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        GmViewWorldTest::SetUp();
        const struct {
            uint32_t id;
            const char16_t* text;
        } texts[] = {
            {1, u"(no description)"},
            {8, u"%str1%"},
            {23, u"OK"},
            {24, u"Cancel"},
            {1116, u"Quests"},
            {1117, u"Abandon"},
            {1118, u"Abandon it?"},
            {1119, u"Outposts only"},
            {1120, u"Quests"},
            {1121, u"%str1% *"},
            {1122, u"Objectives"},
            {1123, u"Here %str1%"},
            {1124, u"Primary"},
            {1125, u"%str1%"},
            {1126, u"%str1%"},
            {1127, u"%str1%: %str2%"},
            {1128, u"Details"},
            {71288, u"%str1% (side)"},
            {73947, u"Kept"},
            {kWood, u"Wood"},
            {kBoar, u"Boar hunt"},
            {kHill, u"Hill"},
            {kRing, u"Lost ring"},
            {kWell, u"Old well"},
            {kWellTasks, u"{s}Find the well{sc}Draw water"},
            {kWellText, u"A well by the road."},
            {kGate, u"Hold the gate"},
        };
        for (const auto& t : texts)
            m_strings.records[t.id] = StringRecordPlain(t.text);
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= kTextFiles; ++k)
            m_strings.fileIds.push_back(6100 + k);
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        // Large enough for the log's small text to read.
        m_width = 384;
        m_height = 288;
    }
    void TearDown() override {
        if (m_context)
            OnGame([] { PrefResetWindow(kQuestPref); });
        GmViewWorldTest::TearDown();
    }
    // The peer removes what the player abandons.
    Answer GameAnswer() override {
        return [](const PeerMsg& msg) {
            std::vector<PeerBytes> out;
            if (msg.id == 16 && !msg.fields.empty())
                out.push_back(GamePeer::Encode(Msg(81, {U32(msg.fields[0].w[0])})));
            return out;
        };
    }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    static uint32_t Log() { return FrameGetChild(View(), kQuestLog); }
    static uint32_t List() { return QuestViewContent(FrameGetChild(Log(), QUEST_LOG_CHILD_LIST)); }
    static uint32_t Page() { return QuestViewContent(FrameGetChild(Log(), QUEST_LOG_CHILD_DETAILS)); }
    static std::string Narrow(const TArray<char16_t>& text) {
        std::string out;
        for (unsigned i = 0; i < text.Count() && text.Data()[i]; ++i)
            out += (char)text.Data()[i];
        return out;
    }
    // The entry frame of a tag, on the game's thread.
    static uint32_t Entry(const QuestTag& tag) {
        const int32_t code = QuestTagGetItemCode(tag);
        for (uint32_t group = FrameGetRelative(FrameGetChild(List(), 0), FRAME_REL_FIRST, 0); group;
             group = FrameGetRelative(0, FRAME_REL_NEXT, group))
            if (const uint32_t entry = CtlFrameListGetItemFrameId(FrameGetChild(group, 1), code))
                return entry;
        return 0;
    }
    static FrameVec2 Middle(uint32_t frame) {
        const FrameRect r = FrameGetFrameRect(frame);
        return FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    // A left click at the middle of a frame, as the game window's mouse events reach the
    // game's context.
    void ClickFrame(const std::function<uint32_t()>& which) {
        OnGame([&] {
            const FrameVec2 at = Middle(which()), screen = FrameGetScreenDims();
            const float x = at.x / screen.x, y = at.y / screen.y;
            const EventMouse move = {5, 0, x, y, 0, 0}, down = {0, 0, x, y, 1, 0}, up = {0, 0, x, y, 0, 0};
            Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
            Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
            Dispatch(EVENT_MOUSE_UP, &up, sizeof(up));
        });
        Frames(4);
    }
    // Frames until every text of the log has decoded, so a picture shows them all.
    void Decoded() {
        ASSERT_TRUE(FramesUntil([] { return FrameTextDecodePendingCount() == 0; }));
        Frames(4);
    }
    // The log as text: the groups and entries in order (the selected one marked), the
    // page shown with its lines, the abandon button and the confirmation.
    static std::string Shown() {
        std::string text;
        for (uint32_t group = FrameGetRelative(FrameGetChild(List(), 0), FRAME_REL_FIRST, 0); group;
             group = FrameGetRelative(0, FRAME_REL_NEXT, group)) {
            TArray<char16_t> name;
            FrameSendMessage(group, 74, nullptr, &name);
            text += "group " + Narrow(name) + "\n";
            for (uint32_t entry = FrameGetRelative(FrameGetChild(group, 1), FRAME_REL_FIRST, 0); entry;
                 entry = FrameGetRelative(0, FRAME_REL_NEXT, entry)) {
                TArray<char16_t> entryName;
                FrameSendMessage(entry, 73, nullptr, &entryName);
                text += "  entry " + Narrow(entryName) + "\n";
            }
        }
        QuestTag selected = QUEST_TAG_NONE, page = QUEST_TAG_NONE;
        FrameSendMessage(List(), QUEST_MSG_SELECTED, nullptr, &selected);
        if (Page())
            FrameSendMessage(Page(), 70, nullptr, &page);
        text += "selected " + std::to_string(selected.questType) + "/" +
                std::to_string((int32_t)selected.challengeCode) + ", page " + std::to_string(page.questType) + "/" +
                std::to_string((int32_t)page.challengeCode) + "\n";
        if (page.questType == QUEST_TYPE_CHALLENGE) {
            TArray<char16_t> desc;
            CtlTextMlGetDecodedText(FrameGetChild(Page(), QUEST_PAGE_CHILD_DESC), &desc);
            text += "  description " + Narrow(desc) + "\n";
        }
        uint32_t lines = 0;
        if (page.questType == QUEST_TYPE_CHALLENGE)
            lines = FrameGetChild(Page(), QUEST_PAGE_CHILD_TASKS);
        else if (page.questType == QUEST_TYPE_MISSION)
            lines = QuestViewContent(FrameGetChild(Page(), QUEST_MISSION_CHILD_VIEW));
        for (uint32_t line = lines ? FrameGetRelative(lines, FRAME_REL_FIRST, 0) : 0; line;
             line = FrameGetRelative(0, FRAME_REL_NEXT, line)) {
            TArray<char16_t> lineText;
            CtlTextMlGetDecodedText(FrameGetChild(line, QUEST_TASK_CHILD_TEXT), &lineText);
            text += "  line " + Narrow(lineText) + "\n";
        }
        const uint32_t button = FrameGetChild(Log(), QUEST_LOG_CHILD_ABANDON);
        text += std::string("abandon ") + (FrameIsShown(button) ? "shown" : "hidden") +
                (FrameIsEnabled(button) ? " enabled" : " disabled") +
                (FrameGetChild(Log(), QUEST_LOG_CHILD_CONFIRM) ? ", confirmation open" : "") + "\n";
        return text;
    }
    void Step(const char* what, std::string* text) {
        Decoded();
        *text += std::string("-- ") + what + "\n";
        OnGame([&] { *text += Shown(); });
    }
};

TEST_F(QuestLogEndToEndTest, QuestsAreChosenAndAbandonedThroughTheLogAndTheServerHearsIt) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, QuestScript(), &port));
    ASSERT_TRUE(FramesUntil([] {
        uint32_t iterator = 0, quests = 0;
        while (CharCliQuestEnum(&iterator) != CHAR_QUEST_NONE)
            ++quests;
        CharCliQuestDesc desc = {};
        iterator = 0;
        return quests == 3 && CharCliQuestGetDesc(kWellQuest, &desc) &&
               CharCliQuestLogEnum(&iterator) != CHAR_QUEST_NONE;
    })) << "the quest log arrived; "
        << game.Error() << Lines();
    HidePlaceholders();
    CameraAtRest();
    OnGame([] {
        // The group header's form, as the content's form file gives it: the expand box at
        // the left and the name beside it, one line high.
        static const FrameFormControl s_header[] = {
            {0, 0, 1, 16, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
            {1, 18, 0, 182, 18, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
        };
        FrameFormRegister(u"UiCtlGroupHeader", FrameFormDims{200, 18}, 2, s_header);
        const PrefWindow place = {0x3D, 6, 6, 6, 6};
        PrefSetWindow(kQuestPref, &place);
        GmViewShowDialog(View(), kQuestRow, true, nullptr);
    });
    ASSERT_TRUE(FramesUntil([] { return Log() && Page(); })) << "the log opened on the active quest";
    std::string text;
    Step("opened on the active quest with its marker", &text);
    Decoded();
    const std::vector<uint8_t> opened = Picture();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "QuestLogOpened.png", opened, m_width, m_height, false), "");

    ClickFrame([] { return Entry(QuestTag{QUEST_TYPE_CHALLENGE, kBoarQuest}); });
    ASSERT_TRUE(FramesUntil([&] { return !GamePeer::Of(game.Received(), 19).empty(); })) << game.Error();
    Step("the boar hunt chosen", &text);
    ClickFrame([] { return Entry(QUEST_TAG_MISSION); });
    ASSERT_TRUE(FramesUntil([&] { return !GamePeer::Of(game.Received(), 18).empty(); })) << game.Error();
    Step("the mission chosen", &text);
    ClickFrame([] { return Entry(QuestTag{QUEST_TYPE_CHALLENGE, kBoarQuest}); });
    ClickFrame([] { return FrameGetChild(Log(), QUEST_LOG_CHILD_ABANDON); });
    Step("the abandon button pressed", &text);
    ClickFrame([] { return FrameGetChild(FrameGetChild(Log(), QUEST_LOG_CHILD_CONFIRM), DLG_MSG_CHILD_OK); });
    ASSERT_TRUE(FramesUntil([&] {
        bool gone = false;
        OnGame([&] { gone = Log() && !Entry(QuestTag{QUEST_TYPE_CHALLENGE, kBoarQuest}); });
        return gone;
    })) << "the server's removal took the entry; "
        << game.Error();
    Step("abandoned and removed by the server", &text);
    text += HeardRequests(game, {16, 18, 19});
    ExpectSourceFile(std::string(kGolden) + "QuestLogEndToEnd.txt", text);
    Decoded();
    const std::vector<uint8_t> after = Picture();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "QuestLogAbandoned.png", after, m_width, m_height, false), "");
}

} // namespace QuestLogEndToEndTestLocal
