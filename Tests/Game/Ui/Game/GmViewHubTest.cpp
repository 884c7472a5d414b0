// The game view's message hub: the NPC lines, hints and speech texts over agents, the
// trade request, the screen effects, the camera's jitter from an agent or a point, the
// answer about suppressed actions, the preference flags; the items' destruction with its
// minute after the time base, salvage and gold drops; and the children's notifications.
// Values from the server that fail their check are log lines that change nothing.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Friend/Friend.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmViewHubSeams.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Game/Ui/UiPlacementContainer.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Game/Ui/Game/GmChatLines.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Game/Ui/Game/GmWalkRecorder.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace GmViewHubTestLocal {

// Both ids index s_rows, since the mission source returns &s_rows[index] with no range check of
// its own. They must stay below MISSIONS. Join picks one of the two, and a test sets the flags of
// the row it is about to join.
constexpr uint32_t OUTPOST_MISSION = 200, EXPLORABLE_MISSION = 201;
// The players and agents form fixed pairs: player 5 is agent 77 and player 6 is agent 78. SetUp
// answers both directions from these pairs, so a new player needs an entry in agentPlayer,
// playerAgent, playerName and agentExists alike.
constexpr uint32_t OWN_PLAYER = 3, OTHER_PLAYER = 5, THIRD_PLAYER = 6;
constexpr uint32_t OTHER_AGENT = 77, THIRD_AGENT = 78;

// SetUp zeroes the whole table, but the cases of one test share it. A test that loops over mission
// flags has to write the flags in every case, a zero included, or the previous case's value stays.
ConstMissionClientData s_rows[MISSIONS];
// This lives at file scope because tests go on changing it after SetUp has handed over its
// address. The hero advice test replaces heroNext and agentName here without calling
// GmApiSetSources again, and the view has to see the change.
GmApiSources s_sources;
std::map<uint32_t, std::vector<float>> s_positions; // agent -> position (0: the controlled agent)
// Each replaced hub seam appends its name and arguments as one string, such as "dropGold 40" or
// "dropItem 300 3". Comparing the whole vector therefore checks the calls, their order and that
// nothing else was called.
std::vector<std::string> s_hubCalls;

// Copies the recorded owner calls into strings, so that a test can compare the full list at once.
// GmOwnerSeamCallsReset empties the record, and a test calls it just before the step it wants to
// watch.
std::vector<std::string> OwnerCalls() {
    std::vector<std::string> calls;
    for (unsigned i = 0; i < GmOwnerSeamCallCount(); ++i)
        calls.push_back(GmOwnerSeamCallGet(i));
    return calls;
}

// Searches for a part of a line, so a test names only the telling words, such as "screen effect
// 9", and does not depend on the text around them. A LogCapture has to be alive when the line is
// written.
bool Logged(const char* text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The fixture runs the real GmViewProc with placeholder children and replaced sources. A test
// builds a view with MakeView, sends a broadcast or a child's notification, then looks at the
// children, the recorded calls, the sent messages or the log. A test that loops over cases
// destroys its view at the end of each round, because MakeView overwrites m_view and TearDown
// destroys only the last one.
class GmViewHubTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        // The old mission context is destroyed before its slot is filled again. Each test so
        // starts with fresh player flags, map and character name, which Join and single tests then
        // write straight into the context.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        // The view asks this seam for the procedure of a child. The placeholder procedure records
        // the creation words and the messages a child receives, which is what FindCode and Find
        // read later. Two tests wrap it to let one real procedure through.
        GmViewGetSeams()->childProc = GmPlaceholderFrames::ChildProc;
        GmViewSeamCallsReset();
        GmOwnerSeamCallsReset();
        GmCamReset();
        memset(s_rows, 0, sizeof(s_rows));
        // The current sources are copied first and only some entries replaced, so the others keep
        // answering as before. The replacements capture nothing and work from constants and
        // file-scope data.
        s_sources = *GmApiGetSources();
        s_sources.mission = [](unsigned index) -> const ConstMissionClientData* { return &s_rows[index]; };
        s_sources.ownPlayer = [] { return OWN_PLAYER; };
        s_sources.agentExists = [](uint32_t agent) { return agent == OTHER_AGENT || agent == THIRD_AGENT; };
        // Player 0 is the answer for an agent that is neither 77 nor 78. The way back in
        // playerAgent answers agent 0 for other players, the own player 3 included.
        s_sources.agentPlayer = [](uint32_t agent) -> uint32_t {
            return agent == OTHER_AGENT ? OTHER_PLAYER : agent == THIRD_AGENT ? THIRD_PLAYER : 0;
        };
        s_sources.playerAgent = [](uint32_t player) -> uint32_t {
            return player == OTHER_PLAYER ? OTHER_AGENT : player == THIRD_PLAYER ? THIRD_AGENT : 0;
        };
        s_sources.playerName = [](uint32_t player) -> const char16_t* {
            return player == OTHER_PLAYER ? u"Other" : player == THIRD_PLAYER ? u"Third" : nullptr;
        };
        GmApiSetSources(&s_sources);
        GmViewHubSeamsReset();
        s_hubCalls.clear();
        s_positions.clear();
        GmViewHubSeams* hub = GmViewHubGetSeams();
        // The two known agents are looked up under their own id and every other id under key 0.
        // With no entry the seam returns false and leaves out untouched, so a test that needs a
        // distance must fill both ends first.
        hub->agentPosition = [](uint32_t agent, float out[3]) {
            const auto at = s_positions.find(agent == OTHER_AGENT || agent == THIRD_AGENT ? agent : 0);
            if (at == s_positions.end())
                return false;
            memcpy(out, at->second.data(), sizeof(float) * 3);
            return true;
        };
        hub->dropGold = [](uint32_t amount) { s_hubCalls.push_back("dropGold " + std::to_string(amount)); };
        hub->dropItem = [](uint32_t item, uint32_t quantity) {
            s_hubCalls.push_back("dropItem " + std::to_string(item) + " " + std::to_string(quantity));
        };
        hub->tradeRequest = [](uint32_t agent) { s_hubCalls.push_back("tradeRequest " + std::to_string(agent)); };
        // Two observed parties set the limit in the observers' test: the main party frame counts
        // as one, so one spawned frame fits and a further request adds none.
        hub->observedPartyCount = []() -> uint32_t { return 2; };
        GmWalkResetState();
        GmWalkRecorder::Install();
        // The observer keeps only the first word of each sent record, which is the message id. A
        // test can then tell a refusal (119) from a salvage (121) without knowing the rest of the
        // record.
        ItemCliSetSendObserver([](uint32_t, const void* record) { s_itemSent.push_back(*(const uint32_t*)record); });
        s_itemSent.clear();
    }
    // The view goes first, while the test's sources and seams are still installed, so its
    // destruction does not run against the restored ones. The validity check covers tests that
    // made no view and those that already destroyed it and left the old id in m_view.
    void TearDown() override {
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        ItemCliSetSendObserver(nullptr);
        GmApiSetSources(nullptr);
        GmViewSeamsReset();
        GmViewHubSeamsReset();
        GmWalkSetWorld(nullptr);
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    // Writes the state of a joined map straight into the mission context, with no server message.
    // An observer gets the observer flag and player id 0, a player gets OWN_PLAYER and no flags.
    // Since playerFlags is overwritten, a test that adds the game master flag must do so after
    // MakeView.
    static void Join(bool observer, bool outpost) {
        MissionCliContext* c = MissionCliGetContext();
        c->playerFlags = observer ? (uint32_t)PLAYER_FLAG_OBSERVER : 0u;
        c->playerId = observer ? 0 : OWN_PLAYER;
        c->map = outpost ? (uint32_t)MISSION_MAP_OUTPOST : 1u;
        c->missionId = outpost ? OUTPOST_MISSION : EXPLORABLE_MISSION;
    }
    // Join runs before the frame is created, so the mission state is in place when GmViewProc sets
    // up its children; an observer's view, for one, has neither queue 92 nor 93. The layout pass
    // afterwards gives the children their rectangles.
    void MakeView(bool observer = false, bool outpost = false) {
        Join(observer, outpost);
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        FrameLayoutPass();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_view, code); }
    // The children of a frame with a code.
    static unsigned ChildrenWithCode(uint32_t parent, int32_t code) {
        // FrameGetChild gives one child for a code, which cannot show a duplicate, so this walks
        // all siblings. A child that is already being destroyed is not counted, since its frame
        // may outlive the request to destroy it.
        unsigned count = 0;
        for (uint32_t child = FrameGetRelative(parent, FRAME_REL_FIRST, 0); child;
             child = FrameGetRelative(parent, FRAME_REL_NEXT, child))
            count += FrameGetCode(child) == code && !FrameIsDestroying(child);
        return count;
    }
    // An item of the player's, in the item client.
    static void Item(uint32_t item, uint32_t quantity = 1, uint32_t flags = 0, uint32_t formula = ITEM_FORMULA_NONE) {
        bool existed = false;
        // The item client takes the formula one higher than the table index, with 0 for none:
        // formula 5 goes in as 6, and ITEM_FORMULA_NONE goes in as 0.
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), item, 1000, 2, 0, 0,
                                          formula == ITEM_FORMULA_NONE ? 0 : formula + 1, 0, flags, 0, &existed));
        ItemCliItemSetDetails(ItemCliGetContext(), item, 0, quantity, u"Thing", 0, nullptr);
    }
    // The first unit of the coded text a question box of the view shows (its string).
    char16_t BoxString(int32_t code) const {
        // Returns 0 when the box is not open, so a comparison with StringUnit then fails rather
        // than reading a frame that is not there.
        const uint32_t box = Child(code);
        if (!box)
            return 0;
        TArray<char16_t> coded;
        // The text sits three levels below the box: the dialog's text child, the clip of its view,
        // and the text control as the clip's child 0. The clip step is needed because the text is
        // in a scrolling view.
        CtlTextMlGetCodedText(
            FrameGetChild(FrameGetChild(FrameGetChild(box, DLG_MSG_CHILD_TEXT), CTL_VIEW_CHILD_CLIP), 0), &coded);
        // Only the first unit is returned. It is enough to tell which string the box was given,
        // whatever parameters follow it, and it matches what StringUnit takes from the same string
        // id.
        return coded.Count() ? coded[0] : 0;
    }
    static char16_t StringUnit(uint32_t stringId) { return TextMakeCoded(stringId)[0]; }
    // A frame message of the frame system's own to the view's procedure.
    void ToView(uint32_t msgId, void* msg) const {
        FrameMsgHdr hdr = {m_view, msgId, nullptr, 0, 0, 0};
        GmViewProc(&hdr, msg, nullptr);
    }
    // Drops a drag of a type and an accepted kind on the view.
    void DropOnView(uint32_t type, int32_t accepted, uint32_t word) {
        FrameMsgDrag drag = {};
        drag.type = type;
        drag.data = &word;
        drag.result = &accepted;
        ToView(FRAME_MSG_DROP, &drag);
    }
    // Notifies the parent in the box's name, as its yes button would. The view then finds the
    // answering box by its child code, so the box must still be open when this is called.
    static void Yes(uint32_t box) { FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr); }

    uint32_t m_view = 0;
    // Static because the send observer captures nothing and so cannot reach the fixture object.
    // SetUp empties it, and the salvage test empties it again before each step it checks.
    static inline std::vector<uint32_t> s_itemSent; // the item client's message ids
};

// ---- the message hub -------------------------------------------------------------------------------

TEST_F(GmViewHubTest, AnNpcLineGoesToItsQueueOrToTheChatWhenTheLayoutHidesTheQueue) {
    // Each row names the queue that must hold the line, and the other queue is checked to be
    // without it. Row two, for example, has word 4 at 0, so the line must be child 41 of queue 93
    // and must not be in 92.
    const struct {
        bool observer;
        uint32_t queueWord; // word 4: queue 1 (92) when set, else 2 (93)
        bool hidden;
        int32_t queued; // the queue that gets the line, 0 none
        bool chat;      // re-posted as a chat line of kind 11
    } cases[] = {
        {false, 1, false, 92, false},
        {false, 0, false, 93, false},
        {false, 1, true, 0, true},
        {true, 1, false, 0, false}, // an observer has no queue: logged, nothing else
    };
    UiMsgRecorder chat({{0x1000007f, 1}});
    for (const auto& c : cases) {
        MakeView(c.observer);
        // Only the queue that the line would go to is hidden. The hub must then fall back to the
        // chat and not to the other queue.
        if (c.hidden)
            GmViewSetChildShown(m_view, c.queueWord ? 92 : 93, false, GM_SHOW_CUSTOMIZE);
        // Cleared after the view is made, so that chat lines from its setup do not count as the
        // answer to the NPC line.
        chat.Messages().clear();
        LogCapture log;
        const CharCliText0C line = {41, u"npc", u"line", 0, c.queueWord};
        FrameBroadcastMessage(0x1000000c, (void*)&line, nullptr);
        // Child(queue) is tested first because an observer's view has no such child. With queued
        // at 0 neither 92 nor 93 matches, so the same line also checks the rows in which no queue
        // gets anything.
        for (int32_t queue : {92, 93})
            EXPECT_EQ(Child(queue) && FrameGetChild(Child(queue), 41), queue == c.queued) << queue;
        ASSERT_EQ(chat.Messages().size(), c.chat ? 1u : 0u);
        if (c.chat) {
            EXPECT_EQ(chat.Messages()[0].words[0], 11u);
        }
        // Checked in both directions: an observer's line must be logged, and an ordinary line must
        // not be.
        EXPECT_EQ(Logged("dialogueFrame"), c.observer);
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, AHintIsQueuedOnceAndDroppedWhileTheHintQueueIsHidden) {
    MakeView();
    // The first field is the hint's id, which becomes the code of its child in queue 95. That is
    // how the second broadcast of 500 is recognised as the same hint.
    const CharCliHint hint = {500, Coded(STR_PLAIN), 0, 3000, 0};
    FrameBroadcastMessage(0x100000df, (void*)&hint, nullptr);
    FrameBroadcastMessage(0x100000df, (void*)&hint, nullptr);
    EXPECT_EQ(ChildrenWithCode(Child(95), 500), 1u);
    ASSERT_TRUE(FrameIsShown(FrameGetChild(Child(95), 500)));
    // Withdrawn: it leaves the line and fades out (the fade's end destroys it).
    const uint32_t shown = FrameGetChild(Child(95), 500);
    // The shown hint must be the active frame before it is withdrawn. Without this check the
    // inequality after the withdrawal would also hold for a hint that never became active.
    EXPECT_EQ(shown, UiFrameQueueGetActive());
    const uint32_t id = 500;
    FrameBroadcastMessage(0x100000e0, (void*)&id, nullptr);
    EXPECT_NE(shown, UiFrameQueueGetActive());
    // Hidden by the layout: a new hint does not reach the queue.
    GmViewSetChildShown(m_view, 95, false, GM_SHOW_CUSTOMIZE);
    // A new id is needed here. With 500 again, the hint could be refused as a duplicate and the
    // test would not show that hiding the queue is the cause.
    const CharCliHint other = {501, Coded(STR_PLAIN), 0, 3000, 0};
    FrameBroadcastMessage(0x100000df, (void*)&other, nullptr);
    EXPECT_EQ(ChildrenWithCode(Child(95), 501), 0u);
}

TEST_F(GmViewHubTest, SpeechTextsOverAnAgentForThreeSecondsUnlessSuppressedOrQuietMission) {
    // The rows pair up to isolate one condition each. Kind 11 with flag 0x40000 is shown in an
    // outpost but not in an explorable map, and kind 3 is shown through 0x10000081 but not through
    // 0x1000007f. Only the lines sent through 0x10000081 ask for a truncated bubble.
    const struct {
        uint32_t msgId;
        uint32_t kind;
        bool suppressed;
        bool outpost;
        uint32_t missionFlags;
        bool shown;
        uint32_t truncate;
    } cases[] = {
        {0x1000007f, 1, false, false, 0, true, 0},         {0x1000007f, 11, false, true, 0x40000, true, 0},
        {0x1000007f, 11, false, false, 0x40000, false, 0}, // explorable and quiet
        {0x1000007f, 1, true, false, 0, false, 0},         {0x1000007f, 3, false, false, 0, false, 0},
        {0x10000081, 3, false, false, 0, true, 1},         {0x10000081, 7, false, false, 0, false, 1},
    };
    // The placeholder keeps this many words of a child's creation parameter. The checks below read
    // the bubble's request from that copy, so the count must reach up to its truncate field.
    GmPlaceholderFrames::s_createWords = 6;
    for (const auto& c : cases) {
        s_rows[c.outpost ? OUTPOST_MISSION : EXPLORABLE_MISSION].flags = c.missionFlags;
        MakeView(false, c.outpost);
        // The third field names the speaking player only for 0x10000081 and is null for the other
        // message. The last field acts as a mark: anything but null suppresses the bubble.
        const CharCliCodedLine line = {c.kind, u"words",
                                       c.msgId == 0x10000081 ? (const void*)(uintptr_t)OTHER_PLAYER : nullptr,
                                       OTHER_AGENT, c.suppressed ? (const void*)1 : nullptr};
        FrameBroadcastMessage(c.msgId, (void*)&line, nullptr);
        // An agent's bubble has the code base plus the agent id as its child code, so the bubble
        // of agent 77 is found without knowing its frame.
        const GmPlaceholderChild* speech = GmPlaceholderFrames::FindCode(GM_CODE_MONOLOG + OTHER_AGENT);
        ASSERT_EQ(speech != nullptr, c.shown) << std::hex << c.msgId << std::dec << " kind " << c.kind;
        if (speech) {
            // The bubble's request, as the bubble reads it.
            const auto word = [&](size_t offset) { return speech->createWords[offset / sizeof(uint32_t)]; };
            EXPECT_EQ(word(offsetof(AtMonologRequest, agentId)), OTHER_AGENT);
            EXPECT_EQ(word(offsetof(AtMonologRequest, displayMs)), 3000u);
            EXPECT_EQ(word(offsetof(AtMonologRequest, truncate)), c.truncate);
        }
        FrameDestroy(m_view);
        // The placeholder records are kept apart from the frames. They are emptied here so that
        // FindCode cannot return the bubble of an earlier case where this one must have none.
        GmPlaceholderFrames::s_children.clear();
    }
}

TEST_F(GmViewHubTest, ATradeRequestWithAnotherPlayerClosesTheOpenTradeFirst) {
    // The request always names agent 77, which is player 5, "Other". When that is the partner
    // already, the window stays and hears message 70. With "Third" as the partner the window
    // closes and a new request goes out, just as when no trade was open.
    const struct {
        bool tradeOpen;
        const char16_t* partner;
        bool stillOpen;
        bool toWindow; // the open window hears about the agent (message 70)
        bool requested;
    } cases[] = {
        {false, nullptr, false, false, true},
        {true, u"Other", true, true, false},
        {true, u"Third", false, false, true},
    };
    for (const auto& c : cases) {
        MakeView();
        s_hubCalls.clear();
        uint32_t record[2] = {0, OTHER_PLAYER};
        if (c.tradeOpen)
            GmViewShowDialog(m_view, DLG_TRADE, true, record);
        // Set for every case, null included, since the trade client's partner name does not belong
        // to the view and would carry over from the case before.
        TradeCliSetPartnerName(c.partner);
        FrameBroadcastMessage(0x100001a0, (void*)(uintptr_t)OTHER_AGENT, nullptr);
        // Message 70 to the window and a new trade request exclude each other in the table.
        // Testing both in every case catches a hub that does the two at once.
        EXPECT_EQ(Child(71) != 0, c.stillOpen);
        const GmPlaceholderChild* trade = GmPlaceholderFrames::FindCode(71);
        EXPECT_EQ(trade && !trade->messages.empty() && trade->messages.back() == 70u, c.toWindow);
        EXPECT_EQ(s_hubCalls == std::vector<std::string>{"tradeRequest 77"}, c.requested);
        FrameDestroy(m_view);
        GmPlaceholderFrames::s_children.clear();
    }
    // An agent the views do not know is logged and asks nobody.
    MakeView();
    // Agent 999 is neither 77 nor 78, so agentExists answers false. The request must stop at that
    // check, before any open trade is closed or the partner is asked.
    s_hubCalls.clear();
    LogCapture log;
    FrameBroadcastMessage(0x100001a0, (void*)(uintptr_t)999, nullptr);
    EXPECT_TRUE(s_hubCalls.empty());
    EXPECT_TRUE(Logged("AvValidate(targetAgentId)"));
}

TEST_F(GmViewHubTest, ScreenEffectsReachTheMotionBlurTintDistortionAndFade) {
    // A worked example for the tint: kind 0 at 0.5 gives 0.375, which is half of 0.75. Kind 4 at
    // 0.5 is scaled by 0.25 and gives 0.25, so its full tint is 1. The tint colour is the same at
    // any intensity and is written here as bytes.
    const struct {
        uint32_t kind;
        float intensity;
        float blur[2], distort[3], tint;
        float color[3];
    } cases[] = {
        // kind 0 scales linearly, the others by the square of the intensity
        {0, 0.5f, {0.3f, 1.005f}, {0.0075f, 3.4f, 2.0f}, 0.375f, {0, 92, 255}},
        {4, 0.5f, {0.2f, 1.005f}, {0.01f, 1.2f, 2.0f}, 0.25f, {28, 240, 248}},
        {6, 1.0f, {0.7f, 1.04f}, {0.02f, 1.6f, 1.0f}, 0.75f, {18, 95, 237}},
        {1, 1.0f, {0.8f, 1.02f}, {0.04f, 0.75757f, 1.0f}, 0.0f, {255, 255, 255}},
    };
    MakeView();
    // The settings are taken only while the post-process manager exists, as the end of this test
    // shows. Without this call every case would read settings that were never set.
    PostProcInit();
    for (const auto& c : cases) {
        // Each case starts from reset settings, so a value that the hub forgets to write cannot
        // pass with what the case before left behind.
        PostProcResetSettings();
        const struct {
            uint32_t kind;
            float intensity;
        } record = {c.kind, c.intensity};
        FrameBroadcastMessage(0x10000034, (void*)&record, nullptr);
        PostProcOverrideSettings s;
        PostProcGetOverrideSettings(&s);
        EXPECT_NEAR(s.motionBlur[0], c.blur[0], 1e-5f) << c.kind;
        EXPECT_NEAR(s.motionBlur[1], c.blur[1], 1e-5f) << c.kind;
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_NEAR(s.distort[i], c.distort[i], 1e-5f) << c.kind << " " << i;
            // The table gives the colour as bytes and the settings hold fractions: 92 is expected
            // as 92 / 255, about 0.361.
            EXPECT_NEAR(s.tintColor[i], c.color[i] / 255.0f, 1e-5f) << c.kind << " " << i;
        }
        EXPECT_NEAR(s.tint, c.tint, 1e-5f) << c.kind;
        EXPECT_EQ(s.saturation, 1.0f);
        EXPECT_EQ(s.fadeTarget, 1.0f);
        EXPECT_EQ(s.fadeSeconds, 1.0f);
    }
    // Intensity 0 fades the effect out over a second.
    const struct {
        uint32_t kind;
        float intensity;
    } off = {2, 0.0f};
    // Kind 2 was not used before, but the fade target goes to 0 all the same. The settings of the
    // last effect are deliberately not reset first, so there is an effect to fade out.
    FrameBroadcastMessage(0x10000034, (void*)&off, nullptr);
    PostProcOverrideSettings s;
    PostProcGetOverrideSettings(&s);
    EXPECT_EQ(s.fadeTarget, 0.0f);
    EXPECT_EQ(s.fadeSeconds, 1.0f);
    // A kind beyond the table (from the server) is logged and sets nothing.
    PostProcResetSettings();
    LogCapture log;
    const struct {
        uint32_t kind;
        float intensity;
    } bad = {9, 1.0f};
    FrameBroadcastMessage(0x10000034, (void*)&bad, nullptr);
    PostProcGetOverrideSettings(&s);
    EXPECT_EQ(s.inUse, 0u);
    EXPECT_TRUE(Logged("screen effect 9"));
    // The manager goes away while the view lives on, so the next broadcast reaches the hub with
    // nowhere to put the effect. inUse was 0 before it and has to stay 0.
    PostProcShutdown();
    // Without the post-process manager nothing is set.
    const struct {
        uint32_t kind;
        float intensity;
    } on = {0, 1.0f};
    FrameBroadcastMessage(0x10000034, (void*)&on, nullptr);
    PostProcGetOverrideSettings(&s);
    EXPECT_EQ(s.inUse, 0u);
}

TEST_F(GmViewHubTest, CameraJitterFallsOffWithTheDistanceToTheAgentOrThePoint) {
    MakeView();
    // The sources at 100 units give 0.68 for strength 1, and those at 400 give nothing. {0, 60,
    // 80} is 100 away only when the height counts. For the point, {60, 80} from an own height of
    // 500 is 100 only when the height is left out, since with it the distance would be about 510.
    const struct {
        bool fromPoint;
        float own[3];
        float source[3];
        float amplitude; // 0: no jitter
    } cases[] = {
        {false, {0, 0, 0}, {100, 0, 0}, 0.68f},  {false, {0, 0, 0}, {0, 400, 0}, 0.0f},
        {false, {0, 0, 0}, {0, 60, 80}, 0.68f},  // the agent's distance counts its height
        {true, {0, 0, 500}, {60, 80, 0}, 0.68f}, // a map point: horizontal distance only
        {true, {10, 10, 0}, {10, 410, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        // Set back to 0 by hand, because a case that expects no jitter would otherwise find the
        // amplitude of the one before it.
        GmCamGet()->m_jitterAmplitude = 0.0f;
        // Key 0 is the controlled agent's entry. The hub needs it for both messages, as the
        // distance is measured from there to the source.
        s_positions[0] = {c.own[0], c.own[1], c.own[2]};
        if (c.fromPoint) {
            const struct {
                float strength, seconds;
                CharCliPoint point;
            } record = {1.0f, 2.0f, {c.source[0], c.source[1], 0, 0}};
            FrameBroadcastMessage(0x10000073, (void*)&record, nullptr);
        } else {
            s_positions[OTHER_AGENT] = {c.source[0], c.source[1], c.source[2]};
            const struct {
                float strength, seconds;
                uint32_t agent;
            } record = {1.0f, 2.0f, OTHER_AGENT};
            FrameBroadcastMessage(0x10000072, (void*)&record, nullptr);
        }
        EXPECT_NEAR(GmCamGet()->m_jitterAmplitude, c.amplitude, 1e-5f) << c.source[0] << " " << c.source[1];
    }
}

TEST_F(GmViewHubTest, SuppressedActionsAreAnsweredWhileTheViewTargetsPlainly) {
    MakeView();
    for (bool plain : {true, false, true}) {
        // The first argument holds the bits to set and the second the bits to clear, so exactly
        // one of the two carries the flag. Going on, off and on again shows that the hub reads the
        // state anew for each question.
        GmViewSetStateBits(plain ? GM_VIEW_PLAIN_TARGETING : 0u, plain ? 0u : (uint32_t)GM_VIEW_PLAIN_TARGETING);
        // The hub answers by writing through the pointer. Starting at 7, which is neither answer,
        // makes an unanswered question fail in both directions.
        uint32_t answer = 7;
        FrameBroadcastMessage(0x1000019b, &answer, nullptr);
        EXPECT_EQ(answer, plain ? 1u : 0u);
    }
}

TEST_F(GmViewHubTest, PreferenceFlagsReachTheAgentViewsTheCameraAndTheStateWord) {
    s_rows[EXPLORABLE_MISSION].flags = 0x40000;
    MakeView();
    // Most preferences appear with both values, so a bit that is stuck either way fails one of its
    // rows. Preferences 21 and 23 work in reverse: value 0 sets the state bit and value 1 clears
    // it.
    const struct {
        uint32_t pref, value;
        std::function<bool()> holds;
    } cases[] = {
        {17, 1, [] { return ManagerGetFloatStyle() == 1; }},
        {17, 0, [] { return ManagerGetFloatStyle() == 0; }},
        {21, 0, [] { return (GmViewGetState() & GM_VIEW_CLICK_SELECTS_ONLY) != 0; }},
        {21, 1, [] { return (GmViewGetState() & GM_VIEW_CLICK_SELECTS_ONLY) == 0; }},
        {22, 1, [] { return (GmCamGet()->m_rig.flags & GM_CAM_FLAG_INVERT_Y) != 0; }},
        {22, 0, [] { return (GmCamGet()->m_rig.flags & GM_CAM_FLAG_INVERT_Y) == 0; }},
        {23, 0, [] { return (GmViewGetState() & GM_VIEW_NO_CLICK_MOVE) != 0; }},
        {23, 1, [] { return (GmViewGetState() & GM_VIEW_NO_CLICK_MOVE) == 0; }},
        {59, 1, [] { return AvGetFilterWord() == 0xA00249F; }},
        {59, 0, [] { return AvGetFilterWord() == 0x404; }},
        {89, 1, [] { return (GmViewGetState() & GM_VIEW_LABELS_NEAR) != 0; }},
        {90, 1, [] { return (GmViewGetState() & GM_VIEW_LABELS_ALL) != 0; }},
        {90, 0, [] { return (GmViewGetState() & GM_VIEW_LABELS_ALL) == 0; }},
    };
    for (const auto& c : cases) {
        // This goes through the preference store, so the row covers the whole way: the store keeps
        // the value, sends its UI message, and the hub passes it on to the agent views, the camera
        // or the state word.
        PrefSetFlag(c.pref, c.value);
        EXPECT_TRUE(c.holds()) << c.pref << " = " << c.value;
    }
}

TEST_F(GmViewHubTest, AHeroAiModeOutsideTheThreeModesIsLoggedAndPostsNothing) {
    MakeView();
    UiMsgRecorder chat({{0x1000007e, 1}});
    LogCapture log;
    CharCliHero hero = {};
    hero.agent = OTHER_AGENT;
    // Mode 1 is sent first to show that the message is posted as a chat line of kind 11. Without
    // it, silence after mode 3 could also mean that the message never arrives.
    hero.aiMode = 1;
    FrameBroadcastMessage(0x1000003a, &hero, nullptr);
    ASSERT_EQ(chat.Messages().size(), 1u);
    EXPECT_EQ(chat.Messages()[0].words[0], 11u);
    hero.aiMode = 3;
    FrameBroadcastMessage(0x1000003a, &hero, nullptr);
    // The recorder is not emptied in between, so the count of 1 is still the line of the valid
    // mode. Mode 3 is the first value past the modes 0 to 2.
    EXPECT_EQ(chat.Messages().size(), 1u);
    EXPECT_TRUE(Logged("No valid case for switch variable 'hero.aiMode'"));
}

TEST_F(GmViewHubTest, AHeroActivatedInTheMapGetsTheAdviceItNeeds) {
    // Static because the replaced sources capture nothing. Each case writes its numbers here just
    // before the broadcast, and the sources read them when the hub asks.
    static uint32_t s_free, s_total;
    static bool s_skill;
    static uint32_t s_weapon;
    s_sources.heroNext = [](uint32_t*) -> const CharCliHero* { return nullptr; }; // none at setup
    static const std::u16string s_koss = TextMakeCodedParams(8, {TextParamText(PARAM_STR1, u"Koss")});
    // The source returns a pointer into s_koss, which is static so that the pointer stays good for
    // as long as the sources are in use.
    s_sources.agentName = [](uint32_t) -> const char16_t* { return s_koss.c_str(); };
    s_sources.attribPointsFree = [](uint32_t) { return s_free; };
    s_sources.attribPointsTotal = [](uint32_t) { return s_total; };
    // Only slot 7 ever reports a skill, so the hub must look past the first slots before it says
    // that the hero has none.
    s_sources.hotKeySkill = [](uint32_t, uint32_t slot) { return s_skill && slot == 7; };
    // A weapon is reported only for slot 0 of inventory 500, which is the inventory named in the
    // hero record below. A lookup in another inventory or slot finds 0, and the advice about the
    // weapon would be posted.
    s_sources.equipped = [](uint32_t inventory, uint32_t slot) -> uint32_t { return inventory == 500 && !slot ? s_weapon : 0; };
    // Builds the expected chat line: kind 11 and string 1643, with the hero's coded name as the
    // first segment and the advice as the second. The name is coded already, so it goes in as a
    // coded parameter and not as plain text.
    const auto line = [](const std::u16string& advice) {
        return std::pair<uint32_t, std::u16string>{
            11, TextMakeCodedParams(1643, {TextParamCoded(PARAM_SEG1, s_koss.c_str()), TextParamCoded(PARAM_SEG2, advice.c_str())})};
    };
    // The advice names the keys bound to the hero window (143) and the inventory (139).
    const auto key = [](uint32_t command) {
        unsigned index = 0;
        uint32_t bound = 0;
        EXPECT_TRUE(FrameEnumKeyMapping(command, &index, &bound)) << command;
        return std::u16string(ConstKeyGetName(bound));
    };
    // The points advice depends on the share that is still free. With 10 of 10 free it is posted,
    // with 20 of 40 it is not, so exactly half spent already counts as enough. The last two rows
    // differ only in the map, which shows that the outpost alone silences the other two lines.
    const struct {
        const char* what;
        bool outpost;
        uint32_t free, total;
        bool skill;
        uint32_t weapon;
        bool points, noSkills, noWeapon; // the lines posted
    } cases[] = {
        {"points to spend", true, 10, 10, true, 1, true, false, false},
        {"half spent is enough", true, 20, 40, true, 1, false, false, false},
        {"no skill and no weapon in an explorable map", false, 0, 30, false, 0, false, true, true},
        {"an outpost does not ask for them", true, 0, 30, false, 0, false, false, false},
    };
    GmChatLines::Listen();
    for (const auto& c : cases) {
        MakeView(false, c.outpost);
        s_free = c.free;
        s_total = c.total;
        s_skill = c.skill;
        s_weapon = c.weapon;
        // Emptied after the view is made, so only what the broadcast posts is compared. The
        // comparison covers the order too: points first, then skills, then the weapon.
        GmChatLines::lines.clear();
        CharCliHero hero = {};
        hero.hero = 3;
        hero.agent = 50;
        hero.inventory = 500;
        FrameBroadcastMessage(0x10000038, &hero, nullptr);
        const std::u16string heroKey = key(143), inventoryKey = key(139);
        std::vector<std::pair<uint32_t, std::u16string>> lines;
        if (c.points)
            lines.push_back(line(TextMakeCodedParams(
                56362, {TextParamNumber(PARAM_NUM1, c.free), TextParamCoded(PARAM_SEG1, heroKey.c_str())})));
        if (c.noSkills)
            lines.push_back(line(TextMakeCodedParams(56560, {TextParamCoded(PARAM_SEG1, heroKey.c_str())})));
        if (c.noWeapon)
            lines.push_back(line(TextMakeCodedParams(56561, {TextParamCoded(PARAM_SEG1, inventoryKey.c_str())})));
        EXPECT_EQ(GmChatLines::lines, lines) << c.what;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, AnActionPreparedOnAnotherAgentThanTheNpcClosesTheNpcWindows) {
    static uint32_t s_target;
    // The hub asks this seam whom the prepared action is aimed at. The message 0x1000004f itself
    // carries nothing, so the target has to be set before it is sent.
    GmViewHubGetSeams()->selectionTarget = [] { return s_target; };
    const struct {
        uint32_t target;
        bool open; // rows 25 (child 43) and 55 (child 73) still open
    } cases[] = {
        {OTHER_AGENT, true},
        {THIRD_AGENT, false},
        {0, false},
    };
    for (const auto& c : cases) {
        MakeView();
        // The talk message opens child 43 and also makes agent 77 the view's NPC agent. The hub
        // compares the target with that agent, which is why it is asserted before the action is
        // sent.
        const CharCliTextA4 talk = {1, OTHER_AGENT, u"Welcome"};
        FrameBroadcastMessage(0x100000a4, (void*)&talk, nullptr);
        GmViewShowDialog(m_view, 55, true, nullptr);
        ASSERT_TRUE(Child(43) && Child(73)) << "the NPC windows open";
        ASSERT_EQ(GmViewGetNpcAgent(), OTHER_AGENT);
        s_target = c.target;
        FrameBroadcastMessage(0x1000004f, nullptr, nullptr);
        // A window that is being destroyed counts as closed. Target 0 closes the windows as well:
        // having no target is treated like having another one.
        for (int32_t code : {43, 73})
            EXPECT_EQ(Child(code) != 0 && !FrameIsDestroying(Child(code)), c.open) << "target " << c.target << ", child " << code;
        FrameDestroy(m_view);
    }
}

// ---- items ----------------------------------------------------------------------------------------------

TEST_F(GmViewHubTest, DroppingAnItemAsksWithinAMinuteOfTheTimeBaseOrDuringATrade) {
    // With the time base 15 s before map entry, 44900 ms later it is 59900 ms old and the view
    // still asks. At 45001 ms it is 60001 ms old and the item drops at once. An open trade asks
    // even then, with its own text, and a stack of 4 brings up the split dialog instead.
    const struct {
        uint32_t quantity;
        bool trade;
        uint32_t msSinceEntry; // the clock moved on after map entry
        int32_t box;           // 91 asks, 106 splits, 0 at once
        uint32_t text;
    } cases[] = {
        {1, false, 0, 91, 1112}, {1, false, 44900, 91, 1112}, // setup put the time base 15 s back
        {1, false, 45001, 0, 0}, {1, true, 45001, 91, 1111},  {4, false, 45001, 106, 0},
    };
    Item(300);
    for (const auto& c : cases) {
        ItemCliItemSetDetails(ItemCliGetContext(), 300, 0, c.quantity, u"Thing", 0, nullptr);
        MakeView();
        if (c.trade)
            GmViewShowDialog(m_view, DLG_TRADE, true, nullptr);
        // The time is moved after MakeView, because setting up the view sets the time base. Moving
        // it earlier would change nothing, and each case gets its own minute from its own view.
        if (c.msSinceEntry)
            TimeAdvance(c.msSinceEntry);
        s_hubCalls.clear();
        DropOnView(5, 5, 300);
        // Both codes are checked in every case, so a drop that opens the wrong box fails as well
        // as one that opens none. No call may have been made while a box is still waiting for its
        // answer.
        for (int32_t code : {91, 106})
            EXPECT_EQ(Child(code) != 0, code == c.box) << c.msSinceEntry << " " << code;
        EXPECT_EQ(s_hubCalls.size(), c.box ? 0u : 1u);
        if (c.box == 91) {
            EXPECT_EQ(BoxString(91), StringUnit(c.text));
            // The box carries the item id as its user value, which is how the yes finds the item
            // again after the drag's own data is gone.
            EXPECT_EQ(FrameGetUserValue(Child(91)), 300u);
            Yes(Child(91));
            EXPECT_EQ(s_hubCalls, std::vector<std::string>{"dropItem 300 0"});
        }
        if (c.box == 106) {
            // The split dialog sends the chosen quantity inside the message pointer itself, not
            // behind it. The 3 must arrive as the quantity of the drop.
            FrameNotifyParent(Child(106), 6, (void*)(uintptr_t)3, nullptr);
            EXPECT_EQ(s_hubCalls, std::vector<std::string>{"dropItem 300 3"});
        }
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, ACompletedTradeStartsTheMinuteAgain) {
    Item(300);
    MakeView();
    // 100 s after entry the first minute is long over. If the box appears later in this test, only
    // the trade can have started the minute again.
    TimeAdvance(100000);
    GmViewShowDialog(m_view, DLG_TRADE, true, nullptr);
    FrameNotifyParent(Child(71), 6, nullptr, nullptr);
    // The trade window is closed before the drop. While it is open the view asks for that reason
    // alone, with text 1111, which would hide whether the minute was restarted.
    GmViewShowDialog(m_view, DLG_TRADE, false, nullptr);
    TimeAdvance(59000);
    DropOnView(5, 5, 300);
    EXPECT_EQ(BoxString(91), StringUnit(1112));
    // The box is destroyed without an answer, so the item is not dropped and can be tried again.
    // Another 1001 ms make 60001 ms since the trade, just past the minute, and the second drop
    // goes through without a question.
    FrameDestroy(Child(91));
    TimeAdvance(1001);
    DropOnView(5, 5, 300);
    EXPECT_FALSE(Child(91));
    EXPECT_EQ(s_hubCalls, std::vector<std::string>{"dropItem 300 0"});
}

TEST_F(GmViewHubTest, TheSalvageDecisionByFormulaFlagsAndKitMode) {
    enum Outcome { REFUSED, ASK_98, ASK_99, WINDOW, AT_ONCE };
    // The rows show which condition wins. Flag 0x1000 refuses even an item with a formula. Without
    // a formula, flag 0x100000 still allows the window. Flag 0x400000 leads to question 98 with a
    // kit of mode 3 but to the window with mode 0. Flag 0x800000 asks through box 99.
    const struct {
        uint32_t formula, flags, mode;
        Outcome outcome;
    } cases[] = {
        {ITEM_FORMULA_NONE, 0, 0, REFUSED},
        {5, 0x1000, 0, REFUSED},
        {ITEM_FORMULA_NONE, 0x100000, 0, WINDOW},
        {5, 0x100 | 0x10000, 0, WINDOW},
        {5, 0, 3, AT_ONCE},
        {5, 0x20000, 3, ASK_98},
        {ITEM_FORMULA_NONE, 0x400000 | 0x100000, 3, ASK_98},
        {5, 0x800000, 0, ASK_99},
        {5, 0x400000, 0, WINDOW},
        {5, 0, 0, AT_ONCE},
    };
    static uint32_t s_mode;
    GmPlaceholderFrames::s_createWords = 6;
    // Only kit 901 has a mode. The hub must therefore ask about the kit it remembered from message
    // 0x10000100, not about the item 300 that came with it.
    GmViewHubGetSeams()->salvageMode = [](uint32_t kit) { return kit == 901 ? s_mode : GM_HUB_SALVAGE_MODE_NONE; };
    UiMsgRecorder chat({{0x1000007e, 1}});
    for (const auto& c : cases) {
        Item(300, 1, c.flags, c.formula);
        s_mode = c.mode;
        MakeView();
        // The pair is the item and the kit. The hub remembers both, and the salvage request that
        // follows does not repeat the kit.
        const uint32_t pair[2] = {300, 901};
        FrameBroadcastMessage(0x10000100, (void*)pair, nullptr);
        // Both records are emptied between the two broadcasts, so that the checks below see only
        // what the request itself caused.
        chat.Messages().clear();
        s_itemSent.clear();
        const uint32_t request[5] = {1, 300, 11, 12, 13};
        FrameBroadcastMessage(0x100000fb, (void*)request, nullptr);
        const std::string what =
            std::to_string(c.formula) + " " + std::to_string(c.flags) + " " + std::to_string(c.mode);
        // A refusal shows twice: as a chat line of kind 7 and as message 119 to the server. Each
        // check is an equality with the expected outcome, so every case also proves that the other
        // outcomes did not happen.
        EXPECT_EQ(!chat.Messages().empty() && chat.Messages()[0].words[0] == 7, c.outcome == REFUSED) << what;
        EXPECT_EQ(s_itemSent == std::vector<uint32_t>{119}, c.outcome == REFUSED) << what;
        EXPECT_EQ(s_itemSent == std::vector<uint32_t>{121}, c.outcome == AT_ONCE) << what;
        EXPECT_EQ(Child(98) != 0, c.outcome == ASK_98) << what;
        EXPECT_EQ(Child(99) != 0, c.outcome == ASK_99) << what;
        EXPECT_EQ(Child(58) != 0, c.outcome == WINDOW) << what;
        if (c.outcome == WINDOW) {
            // {item, word 2, word 3, kind, the remembered item and kit}
            const GmPlaceholderChild* salvage = GmPlaceholderFrames::FindCode(58);
            ASSERT_TRUE(salvage);
            // The first four words are words 1 to 4 of the request and the last two are the
            // remembered pair. Item 300 appears twice because it comes from both messages.
            EXPECT_EQ(salvage->createWords, (std::vector<uint32_t>{300, 11, 12, 13, 300, 901})) << what;
        }
        if (c.outcome == ASK_98 || c.outcome == ASK_99) {
            // Emptied before the answer, so the 121 must come from the yes. The question only
            // delays the salvage: the message is the same one that an item without a question
            // sends at once.
            s_itemSent.clear();
            Yes(Child(c.outcome == ASK_98 ? 98 : 99));
            EXPECT_EQ(s_itemSent, std::vector<uint32_t>{121}) << what;
        }
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, GoldDropsAPieceAtOnceOrOpensTheSplitDialog) {
    // The gold amount is a field of the player's inventory. The inventory has to exist before the
    // loop writes to playerInventory.
    ItemCliInvCreate(ItemCliGetContext(), 1, 0);
    const struct {
        uint32_t gold;
        bool explorable;
        bool dialog;
        const char* dropped;
    } cases[] = {
        {1, true, false, "dropGold 1"},
        {250, true, true, "dropGold 40"},
        {0, true, false, nullptr},
    };
    for (const auto& c : cases) {
        ItemCliGetContext()->playerInventory->gold = c.gold;
        MakeView(false, !c.explorable);
        s_hubCalls.clear();
        // The cursor over the view accepts gold in an explorable map.
        int32_t accepted = -1;
        FrameMsgDrag over = {};
        over.type = 3;
        over.result = &accepted;
        ToView(FRAME_MSG_DRAG_OVER, &over);
        // The kind is 5 even with no gold at all. The amount matters only at the drop, where 0
        // does nothing, 1 is dropped at once and more opens the split dialog.
        EXPECT_EQ(accepted, 5);
        DropOnView(3, accepted, 0);
        EXPECT_EQ(Child(105) != 0, c.dialog);
        if (c.dialog) {
            // The dialog answers with 40 of the 250, inside the message pointer. The drop must use
            // this number and not the amount the player owns.
            FrameNotifyParent(Child(105), 6, (void*)(uintptr_t)40, nullptr);
        }
        EXPECT_EQ(s_hubCalls, c.dropped ? std::vector<std::string>{c.dropped} : std::vector<std::string>{});
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, TheDragOverTheViewAnswersTheDropKindByTypeAndMap) {
    Item(300);
    // An agent is under the cursor only in the right half, where x is above 0. Type 15 is accepted
    // at 0.5, over agent 77, and refused at -0.5, over empty ground.
    GmViewHubGetSeams()->agentAt = [](const float point[2]) -> uint32_t { return point[0] > 0 ? OTHER_AGENT : 0; };
    const struct {
        uint32_t type;
        bool explorable;
        float x;
        int32_t kind;
    } cases[] = {
        {0, true, 0, 1},      {3, true, 0, 5},  {3, false, 0, 0},  {7, true, 0, 5},
        {8, false, 0, 0},     {9, false, 0, 9}, {10, true, 0, 10}, {15, true, 0.5f, 15},
        {15, true, -0.5f, 0}, {5, true, 0, 5},  {6, true, 0, 5},   {12, true, 0, 0},
    };
    for (const auto& c : cases) {
        MakeView(false, !c.explorable);
        // Since 0 is a valid answer meaning refused, the start value has to be something else to
        // tell a refusal from no answer at all.
        int32_t accepted = -1;
        // The payload is always item 300, which exists, so the types that carry an item do not
        // fail for want of one.
        uint32_t word = 300;
        FrameMsgDrag over = {};
        over.type = c.type;
        over.point = {c.x, 0};
        over.data = &word;
        over.result = &accepted;
        ToView(FRAME_MSG_DRAG_OVER, &over);
        EXPECT_EQ(accepted, c.kind) << c.type << " " << c.explorable;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, AMoveWithQuantityGoesToTheAgentOrToTheBagWithTheWholeStack) {
    Item(300, 7);
    MakeView();
    GmOwnerSeamCallsReset();
    // The second word decides the way: an agent id there moves the item to that agent, and 0 moves
    // it to the bag in the third word. Item 999 is not known to the item client and must be logged
    // without any move.
    const uint32_t toAgent[4] = {300, OTHER_AGENT, 0, 1};
    const uint32_t toBag[4] = {300, 0, 2, 0};
    const uint32_t unknown[4] = {999, 0, 2, 0};
    FrameBroadcastMessage(0x1000019e, (void*)toAgent, nullptr);
    FrameBroadcastMessage(0x1000019e, (void*)toBag, nullptr);
    LogCapture log;
    FrameBroadcastMessage(0x1000019e, (void*)unknown, nullptr);
    EXPECT_EQ(OwnerCalls(), (std::vector<std::string>{"GmItemMoveToAgent 300", "GmItemMoveToBag 300"}));
    EXPECT_TRUE(Logged("msg.sourceItemId"));
}

// ---- the children's notifications ---------------------------------------------------------------------

uint32_t s_answer;
// Set by the listener on message 0x10000178. The listener captures nothing, so the flag cannot be
// a local of the test.
bool s_boxYes;

TEST_F(GmViewHubTest, ChildNotificationsOpenCloseAndForward) {
    // One row is one notification: code is the child that sends it, notify its number, before
    // prepares the view, and after judges the result. With notify at 0 nothing is sent by the
    // loop, and the steps in before cause the frame system's own notifications.
    struct Case {
        int32_t code;
        uint32_t notify;
        std::function<void(uint32_t view)> before;
        std::function<bool(uint32_t view)> after;
    };
    auto child = [](uint32_t view, int32_t code) { return FrameGetChild(view, code); };
    // True when the last message the child received is the given one. A message followed by
    // another one does not count, so the expected message must be the final effect of the
    // notification.
    auto got = [](int32_t code, uint32_t msgId) {
        const GmPlaceholderChild* c = GmPlaceholderFrames::FindCode(code);
        return c && !c->messages.empty() && c->messages.back() == msgId;
    };
    const Case cases[] = {
        // any floating dialog closes on notification 1
        {40, 1, [](uint32_t v) { GmViewShowDialog(v, 22, true, nullptr); }, [=](uint32_t v) { return !child(v, 40); }},
        {35, 7, [](uint32_t v) { GmViewShowDialog(v, DLG_INV_AGGREGATE, true, nullptr); },
         [=](uint32_t v) { return !child(v, 37); }},
        {35, 9, nullptr, [=](uint32_t v) { return child(v, 39) != 0; }},
        {35, 10, nullptr, [=](uint32_t v) { return child(v, 56) == 0; }}, // explorable: no PvP items
        // the frame system's creation (2) and destruction (3) notifications of the
        // aggregate inventory reach the inventory
        {37, 0,
         [](uint32_t v) {
             // The inventory is opened before the aggregate window because it is the one that gets
             // told. In the other order there would be no child 35 yet to receive message 70.
             GmViewShowDialog(v, DLG_INVENTORY, true, nullptr);
             GmViewShowDialog(v, DLG_INV_AGGREGATE, true, nullptr);
         },
         [=](uint32_t) { return got(35, 70); }},
        {37, 0,
         [](uint32_t v) {
             GmViewShowDialog(v, DLG_INVENTORY, true, nullptr);
             GmViewShowDialog(v, DLG_INV_AGGREGATE, true, nullptr);
             GmViewShowDialog(v, DLG_INV_AGGREGATE, false, nullptr);
         },
         [=](uint32_t) { return got(35, 71); }},
        {41, 6, nullptr, [=](uint32_t) { return got(13, 71); }},
        {71, 7, nullptr,
         [=](uint32_t v) {
             // The button's show byte holds one bit per reason to be shown. Only the GM_SHOW_LOGIC
             // bit is tested, since that is the one the trade window's notification changes.
             return child(v, 35) && (GmViewGetShowByte(GM_CONTROL_TRADE_BUTTON) & (1u << GM_SHOW_LOGIC));
         }},
        {79, 6, nullptr, [=](uint32_t v) { return child(v, 28) != 0; }},
        {35, 8, [](uint32_t v) { GmViewShowDialog(v, DLG_INV_AGGREGATE, true, nullptr); },
         [=](uint32_t) { return s_answer == 1; }},
        {60, 6,
         [](uint32_t v) { FrameCreate(v, 0x20, 89, GmPlaceholderFrames::ChildProc(u"Party", 89), nullptr, nullptr); },
         [=](uint32_t) { return got(89, 71); }},
        // the mission selection's destruction (3) reaches the party window
        {60, 0,
         [](uint32_t v) {
             // The party window is put in as a recording frame with code 89. The view finds it by
             // the code alone, so message 73 lands where got can read it.
             FrameCreate(v, 0x20, 89, GmPlaceholderFrames::ChildProc(u"Party", 89), nullptr, nullptr);
             GmViewShowDialog(v, DLG_SELECT_MISSION, true, nullptr);
             GmViewShowDialog(v, DLG_SELECT_MISSION, false, nullptr);
         },
         [=](uint32_t) { return got(89, 73); }},
        {87, 11, nullptr, [=](uint32_t) { return s_boxYes; }},
        {133, 6, [](uint32_t v) { GmViewShowWorldMap(v, true); },
         [=](uint32_t v) { return FrameGetUserValue(child(v, 133)) == 1; }},
    };
    const uint32_t listener = FrameCreate(
        0, 0, 0,
        [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == 0x10000178)
                s_boxYes = true;
            // Broadcasts can arrive with no frame id in the header. The default procedure is
            // called only when there is a frame to work on.
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        },
        nullptr, nullptr);
    FrameSubscribe(listener, 0x10000178);
    for (const Case& c : cases) {
        // The reset empties the records of the case before. The child procedure is then installed
        // anew, ahead of MakeView, because the view asks for it while it creates its children.
        GmPlaceholderFrames::Reset();
        GmViewGetSeams()->childProc = GmPlaceholderFrames::ChildProc;
        MakeView();
        if (c.before)
            c.before(m_view);
        // A child that the view or the before step has created is used as it is. Only when there
        // is none does a recording frame with the same code send the notification in its place.
        uint32_t from = Child(c.code);
        if (!from && c.notify) // the notifying child is a stand-in of its own
            from =
                FrameCreate(m_view, 0, c.code, GmPlaceholderFrames::ChildProc(u"Notifier", c.code), nullptr, nullptr);
        // Starts at a value that no row expects. The row for notification 8 needs a written 1, so
        // an answer that was never given fails.
        s_answer = 7;
        // Closing is left to FrameClose, so the close notification takes the frame system's own
        // way to the view, including whatever the frame does on closing.
        if (c.notify == 1) // the frame system's close notification
            FrameClose(from);
        else if (c.notify)
            FrameNotifyParent(from, c.notify, nullptr, &s_answer);
        // Judged before the view is destroyed, because most checks look at its children.
        EXPECT_TRUE(c.after(m_view)) << c.code << " notifies " << c.notify;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewHubTest, TheTradeButtonAsksForATradeWithTheTarget) {
    MakeView();
    UiMsgRecorder asked({{0x100001a0, 0}});
    const uint32_t button = Child(GM_CONTROL_TRADE_BUTTON);
    ASSERT_TRUE(button);
    FrameNotifyParent(button, 6, nullptr, nullptr);
    ASSERT_EQ(asked.Messages().size(), 1u);
    // The target is asked for here and not fixed to a number, since no target was chosen in this
    // test. What counts is that the button passes on the current selection, whatever it is.
    EXPECT_EQ(asked.Messages()[0].words[0], AvSelectGetTarget());
}

TEST_F(GmViewHubTest, ObserversSpawnPartyFramesBesideTheNotifierAndForgetPreference36WhenNoneIsLeft) {
    MakeView(true);
    PrefSetFlag(36, 1);
    const uint32_t party =
        FrameCreate(m_view, 0x20, GM_CONTROL_PARTY_MAIN,
                    GmPlaceholderFrames::ChildProc(u"Party", GM_CONTROL_PARTY_MAIN), nullptr, nullptr);
    // The spawned frame is placed from the party frame's rectangle. The frame therefore gets a
    // known place and size, and the layout pass applies them before the notification reads them.
    FrameMove(party, FrameVec2{100, 200}, FrameVec2{150, 90});
    FrameLayoutPass();
    uint32_t observed = 1234;
    FrameNotifyParent(party, 7, &observed, nullptr);
    FrameLayoutPass();
    const uint32_t spawned = Child(GM_CONTROL_PARTY_SPAWNED);
    ASSERT_TRUE(spawned);
    FrameVec2 pos = {}, dims = {}, partyPos = {}, partyDims = {};
    FrameGetRectInfo(spawned, &pos, &dims, nullptr, nullptr);
    FrameGetRectInfo(party, &partyPos, &partyDims, nullptr, nullptr);
    // The new frame begins where the party frame ends and the two share their vertical centre.
    // With a party frame at x 100 and 150 wide, and the view at the origin, the left edge would be
    // 250.
    EXPECT_EQ(pos.x, partyPos.x + partyDims.x);
    EXPECT_EQ(pos.y + dims.y / 2, partyPos.y + partyDims.y / 2);
    // Two frames shown for two observed parties: no third.
    FrameNotifyParent(party, 7, &observed, nullptr);
    EXPECT_EQ(ChildrenWithCode(m_view, GM_CONTROL_PARTY_SPAWNED), 1u);
    // The spawned frame closes, then the party window hides: nothing is shown.
    FrameNotifyParent(spawned, 6, nullptr, nullptr);
    EXPECT_EQ(ChildrenWithCode(m_view, GM_CONTROL_PARTY_SPAWNED), 0u);
    // The spawned frame is gone but the main party window is still shown, so the preference must
    // stay at 1. It goes to 0 only when the last party frame disappears.
    EXPECT_EQ(PrefGetFlag(36), 1u);
    FrameNotifyParent(party, 6, nullptr, nullptr);
    // The main window is hidden and not destroyed, unlike the spawned one, so its frame id is
    // still good for this question.
    EXPECT_FALSE(FrameIsShown(party));
    EXPECT_EQ(PrefGetFlag(36), 0u);
}

TEST_F(GmViewHubTest, StartMenuButtonsActivateAndAreRebuilt) {
    static std::vector<uint32_t> s_activated;
    s_activated.clear();
    GmViewHubGetSeams()->startMenuActivate = [](uint32_t, uint32_t item) { s_activated.push_back(item); };
    MakeView();
    const uint32_t bar = Child(110);
    ASSERT_TRUE(bar);
    // Notification 9 of the bar passes the item behind a pointer and creates its button, whose
    // code is 114 plus the item. Notification 10 passes the item inside the pointer itself and
    // activates it without any button.
    uint32_t item = 4;
    FrameNotifyParent(bar, 9, &item, nullptr);
    ASSERT_TRUE(Child(114 + 4));
    // The button sends no item number. The view gets it from the child code: 118 less 114 is item
    // 4.
    FrameNotifyParent(Child(118), 6, nullptr, nullptr);
    FrameNotifyParent(bar, 10, (void*)(uintptr_t)2, nullptr);
    EXPECT_EQ(s_activated, (std::vector<uint32_t>{4, 2}));
    // Emptied because making the view and the button has recorded calls already. What remains must
    // be the one rebuild of item 4 that the button asked for.
    GmOwnerSeamCallsReset();
    FrameNotifyParent(Child(118), 9, nullptr, nullptr);
    EXPECT_EQ(OwnerCalls(), std::vector<std::string>{"GmStartMenuItemCreate 4"});
}

TEST_F(GmViewHubTest, StartMenuItem11OpensTheMessageBoxWhoseYesIsBroadcast) {
    static bool s_yes;
    // Reset by hand because a static keeps its value when the test is run more than once in a
    // process.
    s_yes = false;
    const uint32_t listener = FrameCreate(
        0, 0, 0,
        [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == 0x10000178)
                s_yes = true;
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        },
        nullptr, nullptr);
    FrameSubscribe(listener, 0x10000178);
    MakeView();
    GmViewActivateStartMenuItem(m_view, 11);
    const uint32_t box = Child(GM_VIEW_CHILD_MESSAGE_BOX);
    ASSERT_TRUE(box);
    EXPECT_EQ(BoxString(GM_VIEW_CHILD_MESSAGE_BOX), StringUnit(830));
    // All the bits of the mask have to be set in the box's styles. Comparing with the mask itself,
    // and not with zero, keeps a box with only some of them from passing.
    EXPECT_TRUE(FrameTestStyles(box, 0x254000) == 0x254000);
    // A second activation replaces the box: one box at a time.
    GmViewActivateStartMenuItem(m_view, 11);
    // The old id must be dead and a box must be there again under the same code. Replacing the box
    // is no answer, so the yes may not have been broadcast by then.
    EXPECT_FALSE(FrameIsValid(box));
    ASSERT_TRUE(Child(GM_VIEW_CHILD_MESSAGE_BOX));
    EXPECT_FALSE(s_yes);
    Yes(Child(GM_VIEW_CHILD_MESSAGE_BOX));
    EXPECT_TRUE(s_yes);
    // Not offered: nothing opens.
    FrameDestroy(Child(GM_VIEW_CHILD_MESSAGE_BOX));
    // The predicate refuses item 11 only and is taken away again right after the activation, so it
    // does not outlast this test.
    GmStartMenuItemSetAnswer([](uint32_t item) { return item != 11; });
    GmViewActivateStartMenuItem(m_view, 11);
    GmStartMenuItemSetAnswer(nullptr);
    EXPECT_FALSE(Child(GM_VIEW_CHILD_MESSAGE_BOX));
    // The listener has no parent, so destroying the view in TearDown would not take it along. It
    // has to go here, or it would stay subscribed.
    FrameDestroy(listener);
}

TEST_F(GmViewHubTest, AGuildInvitationPostsItsNoticeByKind) {
    MakeView();
    UiMsgRecorder chat({{0x1000007e, 1}});
    // Kinds 0 to 2 each post one line. Kind 3 is the first one past them and posts nothing.
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        GuildInvitation invitation = {};
        memcpy(invitation.guildName, u"Wardens", sizeof(u"Wardens"));
        memcpy(invitation.inviterName, u"Ann", sizeof(u"Ann"));
        invitation.kind = kind;
        // The message carries a pointer to the record's pointer, so the hub has to look through
        // two levels. The null at the end of this test is the inner one, and the outer pointer
        // stays valid.
        const GuildInvitation* record = &invitation;
        chat.Messages().clear();
        FrameBroadcastMessage(0x100000d3, &record, nullptr);
        EXPECT_EQ(chat.Messages().size(), kind < 3 ? 1u : 0u) << kind;
    }
    LogCapture log;
    const GuildInvitation* none = nullptr;
    FrameBroadcastMessage(0x100000d3, &none, nullptr);
    EXPECT_TRUE(Logged("msg.data"));
}

TEST_F(GmViewHubTest, AGuildMemberComingOnOrGoingOffLineReachesThePersonNoticesUnlessItIsThePlayer) {
    // What counts is whether the status crosses 0, not that it changes: 0 to 3 is a notice and 1
    // to 2 is none. The rows "Own" and "own" show that the player's name is compared without
    // regard to case.
    const struct {
        const char16_t* charName;
        uint32_t was, now; // the member's status before and after
        int notice; // the person notice's kind (1 on line, 0 off line), -1 for none
    } cases[] = {
        {u"Bran", 0, 1, 1},
        {u"Bran", 0, 3, 1},
        {u"Bran", 2, 0, 0},
        {u"Bran", 1, 2, -1}, // on line all along
        {u"Bran", 0, 0, -1}, // off line all along
        {u"Own", 0, 1, -1},  // the player's own character
        {u"own", 1, 0, -1},
    };
    // Written before the loop because the hub compares each member's character name with this one
    // to leave out the player.
    StrCopy(MissionCliGetContext()->characterName, u"Own", 20);
    MakeView();
    PersonCreate();
    for (const auto& c : cases) {
        GuildMember member = {};
        StrCopy(member.name, u"Brannoc", 20);
        StrCopy(member.charName, c.charName, 20);
        member.status = c.now;
        // The status after the change is in the member record and the status before it is in the
        // message. The hub needs both to see a change between on line and off line.
        const GuildUiMemberUpdate update = {&member, 0, c.was};
        // Emptied for each case, so that notice 0 can only come from the broadcast that follows.
        PersonClear();
        FrameBroadcastMessage(0x100000d8, (void*)&update, nullptr);
        PersonNotice notice = {};
        ASSERT_EQ(PersonGetPending(0, &notice), c.notice >= 0) << c.was << " to " << c.now;
        if (c.notice >= 0) {
            EXPECT_EQ(notice.type, (uint32_t)c.notice) << c.was << " to " << c.now;
            EXPECT_EQ(std::u16string(notice.guildMemberName), u"Brannoc");
            EXPECT_EQ(std::u16string(notice.characterName), c.charName);
        }
    }
    // A change without its record (from the server) is a log line.
    PersonClear();
    LogCapture log;
    const GuildUiMemberUpdate none = {nullptr, 0, 0};
    FrameBroadcastMessage(0x100000d8, (void*)&none, nullptr);
    PersonNotice notice = {};
    EXPECT_FALSE(PersonGetPending(0, &notice));
    EXPECT_TRUE(Logged("msg.data"));
    PersonDestroy();
}

TEST_F(GmViewHubTest, AFriendComingOnOrGoingOffLineReachesThePersonNoticesWithItsNames) {
    // Status 4 stands outside the on line and off line states: leaving it for 0 or 1 makes no
    // notice. Only category 1 is announced, and the same change from 0 to 1 in category 2 stays
    // silent.
    const struct {
        uint32_t category;
        const char16_t* charName;
        uint32_t was, now; // the friend's status before and after
        int notice;        // the person notice's kind (1 on line, 0 off line), -1 for none
    } cases[] = {
        {1, u"Bran Oak", 0, 1, 1},
        {1, u"Bran Oak", 0, 3, 1},
        {1, u"Bran Oak", 2, 0, 0},
        {1, u"Bran Oak", 4, 0, -1}, // not reported before: no news
        {1, u"Bran Oak", 4, 1, -1},
        {1, u"Bran Oak", 1, 2, -1},
        {2, u"Bran Oak", 0, 1, -1}, // ignored players are not announced
        {3, u"Bran Oak", 1, 0, -1},
        {1, u"", 1, 0, -1},         // the server left the character name out
    };
    MakeView();
    PersonCreate();
    LogCapture log;
    for (const auto& c : cases) {
        FriendRecord record = {};
        record.category = c.category;
        record.status = c.now;
        StrCopy(record.friendName, u"Bran", 20);
        StrCopy(record.charName, c.charName, 20);
        // The friend's new status is in the record, while the message gives the category and the
        // status before the change.
        const FriendMsgChanged changed = {&record, c.category, c.was};
        PersonClear();
        FrameBroadcastMessage(0x10000089, (void*)&changed, nullptr);
        PersonNotice notice = {};
        ASSERT_EQ(PersonGetPending(0, &notice), c.notice >= 0) << c.category << ": " << c.was << " to " << c.now;
        if (c.notice >= 0) {
            EXPECT_EQ(notice.type, (uint32_t)c.notice);
            EXPECT_EQ(std::u16string(notice.friendName), u"Bran");
            EXPECT_EQ(std::u16string(notice.characterName), c.charName);
        }
    }
    // The capture covers the whole loop. The friend with the empty character name gets no notice
    // like some other rows, and this line is what shows that it was dropped with a log entry.
    EXPECT_TRUE(Logged("GmPerson")) << "the friend without a character name";
    PersonDestroy();
}

TEST_F(GmViewHubTest, AnAccountFeatureOfAnUnlockKindPostsItsTextAndTheKindsName) {
    // A feature and its kind can be named by different numbers, so both texts are listed. They are
    // the same in each row that posts, and feature 1 shows that having a text is not enough
    // without an unlock kind.
    const struct {
        uint32_t feature;
        uint32_t notice, name; // the two texts of line 1728, 0: nothing posted
    } cases[] = {
        {5, 2076, 2076},  // kind 0, counted and named by feature 5
        {36, 78987, 78987},
        {44, 2074, 2074}, // kind 3, named by feature 2
        {45, 2075, 2075},
        {1, 0, 0},        // a text of its own but no unlock kind
        {7, 0, 0},
    };
    MakeView();
    GmChatLines::Listen();
    for (const auto& c : cases) {
        GmChatLines::lines.clear();
        // The feature number comes first in the record. The other two words are the same for every
        // row, so the differences in the result come from the feature alone.
        const uint32_t record[3] = {c.feature, 3, 1};
        FrameBroadcastMessage(0x10000001, (void*)record, nullptr);
        std::vector<std::pair<uint32_t, std::u16string>> expected;
        // The line has kind 10 and takes both texts as coded segments of string 1728. When notice
        // is 0, expected stays empty and the comparison demands that no line was posted.
        if (c.notice)
            expected.push_back({10, TextMakeCodedParams(1728, {TextParamCoded(PARAM_SEG1, TextMakeCoded(c.notice)),
                                                               TextParamCoded(PARAM_SEG2, TextMakeCoded(c.name))})});
        EXPECT_EQ(GmChatLines::lines, expected) << c.feature;
    }
    // A feature number beyond the table (from the server) is a log line.
    GmChatLines::lines.clear();
    LogCapture log;
    // 132 fails the check against ACCOUNT_FEATURES. The log must name that check, and the feature
    // table must not be read with this number.
    const uint32_t bad[3] = {132, 1, 0};
    FrameBroadcastMessage(0x10000001, (void*)bad, nullptr);
    EXPECT_TRUE(GmChatLines::lines.empty());
    EXPECT_TRUE(Logged("msg.feature < ACCOUNT_FEATURES"));
}

TEST_F(GmViewHubTest, TheInventoryOpensPvpItemsOutsideExplorableMapsForACharacterAllowedThem) {
    // The character context is swapped for one of the test's own and put back at the end, so the
    // tests that follow find the slot as it was.
    void* const saved = PropContextGetSlot(PROP_SLOT_CHARACTER);
    PropContextSetSlot(PROP_SLOT_CHARACTER, CharCliContextCreate());
    // The window needs both conditions: the bit 11 in the player's flags and a map that is not
    // explorable. Each of the two refused rows lacks exactly one of them.
    const struct {
        bool outpost;
        uint32_t playerFlags;
        bool opened;
    } cases[] = {
        {true, 1u << 11, true},
        {true, 0, false},
        {false, 1u << 11, false},
    };
    for (const auto& c : cases) {
        CharCliPlayerInfo(OWN_PLAYER, 0, 0, 0, c.playerFlags, u"Own");
        // The flags belong to a player record, and this id says which record is the controlled
        // player's. Without it the flags set in the line before would not be found.
        CharCliGetContext()->controlledPlayerId = OWN_PLAYER;
        MakeView(false, c.outpost);
        const uint32_t inventory = GmViewShowDialog(m_view, DLG_INVENTORY, true, nullptr);
        FrameNotifyParent(inventory, 10, nullptr, nullptr);
        EXPECT_EQ(Child(56) != 0, c.opened) << c.outpost << " " << c.playerFlags;
        FrameNotifyParent(inventory, 10, nullptr, nullptr); // the second closes it again
        EXPECT_FALSE(Child(56));
        FrameDestroy(m_view);
    }
    CharCliContextDestroy(PropContextGetSlot(PROP_SLOT_CHARACTER));
    PropContextSetSlot(PROP_SLOT_CHARACTER, saved);
}

TEST_F(GmViewHubTest, ThePartysBattleNoticeClosedInAMissionQueueAsksForTheFirstOfferAndShowsTheWait) {
    void* const saved = PropContextGetSlot(PROP_SLOT_PARTY);
    PropContextSetSlot(PROP_SLOT_PARTY, PartyCliContextCreate());
    // Keeps the first two words of each record, the message id and the slot, so the test can see
    // which offer was asked for and not only that a message went out.
    static std::vector<std::pair<uint32_t, uint32_t>> s_sent; // {message, slot}
    PartyCliSetSendObserver([](uint32_t, const void* record) {
        s_sent.push_back({((const uint32_t*)record)[0], ((const uint32_t*)record)[1]});
    });
    // An offer has to be in the list before the notice is closed, because the hub asks for the
    // first one. Its number 1 is what must come back as the slot in the sent message.
    PartyCliOnOffer(1, 0, u"Arena", 0, 0, 0, false);
    const struct {
        bool queued; // party flag 6
        bool asked;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        // The cases differ in one bit only: 0xC0 is a leader whose party is queued, 0x80 a leader
        // whose party is not. Only the first may ask for the offer and show the wait.
        PartyCliGetContext()->flags = 0x80 | (c.queued ? 0x40u : 0u); // the leader
        MakeView();
        s_sent.clear();
        // A recording frame in the place of the mission status the view put into its
        // container (child 85).
        const uint32_t built = UiPlacementContainerGetItem(Child(85), 0);
        ASSERT_TRUE(built && FrameHasClass(built, GmMissionStatusProc));
        // The real status frame records nothing. It is taken out and a recording frame is added to
        // the same container, so the view reaches it by the same way and message 70 can be read
        // afterwards.
        FrameDestroy(built);
        const uint32_t status = UiPlacementContainerAddItem(
            Child(85), 0, 0, GmPlaceholderFrames::ChildProc(u"MissionStatus", 0), nullptr);
        ASSERT_TRUE(status);
        // The party's notice (child 6), a text dialog whose button notifies 6.
        const uint32_t notice =
            FrameCreate(m_view, 0, 6, GmPlaceholderFrames::ChildProc(u"Notice", 6), nullptr, nullptr);
        FrameNotifyParent(notice, 6, nullptr, nullptr);
        using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
        EXPECT_EQ(s_sent, (c.asked ? Sent{{163, 1}} : Sent{})) << c.queued;
        const GmPlaceholderChild* heard = GmPlaceholderFrames::Find(status);
        ASSERT_TRUE(heard);
        // Both the message and its value count: 70 with 1 turns the wait on. The last entry of
        // each list is read, so nothing may follow it.
        const bool told = !heard->messages.empty() && heard->messages.back() == 70 && heard->values.back() == 1;
        EXPECT_EQ(told, c.asked) << c.queued;
        FrameDestroy(m_view);
        GmPlaceholderFrames::s_children.clear();
    }
    PartyCliSetSendObserver(nullptr);
    PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
    PropContextSetSlot(PROP_SLOT_PARTY, saved);
}

TEST_F(GmViewHubTest, TheLeaveBoxsYesQuitsTheGameAndTheOtherAnswersDoNot) {
    // The quit stays asked for until the fixture's context ends: the yes comes last.
    const struct {
        uint32_t notify;
        bool quits;
    } cases[] = {{6, false}, {DLG_MSG_NOTIFY_NO, false}, {DLG_MSG_NOTIFY_CANCEL, false}, {DLG_MSG_NOTIFY_YES, true}};
    ASSERT_FALSE(EventQuitPending());
    for (const auto& c : cases) {
        MakeView();
        // Any child with code 96 is removed first. Two children with one code would leave open
        // which of them the view takes for the sender.
        GmViewDestroyChildren(m_view, 96); // the box takes the notice queue's code
        const uint32_t box = FrameCreate(m_view, 0, 96, GmPlaceholderFrames::ChildProc(u"Leave", 96), nullptr, nullptr);
        FrameNotifyParent(box, c.notify, nullptr, nullptr);
        // Notification 6, no and cancel must each leave the quit unasked. Since a quit is not
        // taken back, a wrong answer in an early row would show in that same row.
        EXPECT_EQ(EventQuitPending(), c.quits) << c.notify;
        FrameDestroy(m_view);
    }
}

// ---- guards on what only our own code passes ----------------------------------------------------------

TEST_F(GmViewHubTest, AScreenEffectKindBeyondTheTableFromOurOwnCodeIsAnAssertion) {
    // GM_SCREEN_EFFECTS is one past the last valid kind, the smallest value that fails the check.
    // The same mistake in a server message is only logged, because that path checks the kind
    // before it calls this function.
    EXPECT_ASSERT_DEATH(GmViewScreenEffect(GM_SCREEN_EFFECTS, 1.0f), "kind < arrsize(s_screenEffects)");
}

TEST_F(GmViewHubTest, ASpawnedPartyFrameAskingForTheMissionChoiceIsAnAssertion) {
    MakeView(true);
    const uint32_t spawned =
        FrameCreate(m_view, 0x20, GM_CONTROL_PARTY_SPAWNED,
                    GmPlaceholderFrames::ChildProc(u"Party", GM_CONTROL_PARTY_SPAWNED), nullptr, nullptr);
    // The spawned frame is created by hand with its own code, since the code is what the view goes
    // by. Notification 8 is meant for the main party window only.
    EXPECT_ASSERT_DEATH(FrameNotifyParent(spawned, 8, nullptr, nullptr), "param.controlId != CONTROL_PARTY_SPAWNED");
}

// Agent ids come from the server: one at or beyond the width of a code range would reach
// into the next range (a floating line of agent 0x1000005 would take the code of agent
// 5's speech bubble), so the view logs it and creates or destroys nothing.
TEST_F(GmViewHubTest, AnAgentIdBeyondTheCodeRangeTouchesNoOtherAgentsTexts) {
    MakeView();
    LogCapture log;
    // far is 0x1000000 + 5, so with code ranges of that width it falls on agent 5 in the next
    // range. In decimal it is 16777221, the number the log line must show.
    const uint32_t near = 5, far = 0x1000005;
    const AvFloatTextMsg line = {near, 2, nullptr, 0xFFFFFFFF, 0, 0};
    FrameBroadcastMessage(0x1000000d, &line, nullptr);
    const AtMonologRequest speech = {near, u"words", 3000, 0};
    FrameBroadcastMessage(0x10000017, &speech, nullptr);
    // Both texts of the near agent must exist before the far one is tried, or the later counts of
    // 1 would prove nothing.
    ASSERT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_FLOAT + near)));
    ASSERT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_MONOLOG + near)));
    const AvFloatTextMsg farLine = {far, 2, nullptr, 0xFFFFFFFF, 0, 0};
    FrameBroadcastMessage(0x1000000d, &farLine, nullptr);
    EXPECT_TRUE(Logged("agent 16777221 is outside the code range"));
    EXPECT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_MONOLOG + near))) << "no line took the bubble's code";
    // Removals of the far agent's floating lines and bubble.
    FrameBroadcastMessage(0x1000000e, (void*)(uintptr_t)far, nullptr);
    FrameBroadcastMessage(0x10000018, (void*)(uintptr_t)far, nullptr);
    EXPECT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_FLOAT + near)));
    EXPECT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_MONOLOG + near)));
    // The near agent's own removal still works.
    FrameBroadcastMessage(0x1000000e, (void*)(uintptr_t)near, nullptr);
    EXPECT_EQ(0u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_FLOAT + near)));
}

// One agent's floaters share a code: a removal takes every one of them (whichever kind
// of floater the removal names) and leaves the other agents' and the agent's bubble.
TEST_F(GmViewHubTest, ARemovalDestroysEveryFloaterOfTheAgentAndNothingElse) {
    MakeView();
    const uint32_t agent = 5, other = 6;
    for (uint32_t removal : {0x1000000eu, 0x10000010u, 0x10000012u}) {
        SCOPED_TRACE(removal);
        // Two lines for agent 5 and one for agent 6. A removal that takes only the first frame
        // with the code would leave one of the two behind.
        for (uint32_t owner : {agent, agent, other}) {
            const AvFloatTextMsg line = {owner, 2, nullptr, 0xFFFFFFFF, 0, 0};
            FrameBroadcastMessage(0x1000000d, &line, nullptr);
        }
        const AtMonologRequest speech = {agent, u"words", 3000, 0};
        FrameBroadcastMessage(0x10000017, &speech, nullptr);
        ASSERT_EQ(2u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_FLOAT + agent)));
        FrameBroadcastMessage(removal, (void*)(uintptr_t)agent, nullptr);
        EXPECT_EQ(0u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_FLOAT + agent)));
        EXPECT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_FLOAT + other)));
        EXPECT_EQ(1u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_MONOLOG + agent)));
        // Takes away what the removal rightly left, so that the next round starts without any text
        // and its count of two is exact again.
        FrameBroadcastMessage(0x1000000e, (void*)(uintptr_t)other, nullptr);
        FrameBroadcastMessage(0x10000018, (void*)(uintptr_t)agent, nullptr);
        EXPECT_EQ(0u, ChildrenWithCode(m_view, (int32_t)(AT_CODE_MONOLOG + agent)));
    }
}

// ---- the overlay, the notices and the completion ---------------------------------------------------------

TEST_F(GmViewHubTest, TheOverlayFlashesAtDepthOneFromHalfToNothingInAQuarterSecondAndGoes) {
    // The overlay alone gets its real procedure, because its fade is what the test measures. The
    // other children remain placeholders.
    GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
        return code == GM_CONTROL_OVERLAY ? GmOverlayProc : GmPlaceholderFrames::ChildProc(name, code);
    };
    MakeView();
    const GmOverlayCreate flash = {0xffff8080, 1};
    FrameBroadcastMessage(0x1000001f, &flash, nullptr);
    const uint32_t overlay = Child(GM_CONTROL_OVERLAY);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(FrameHasClass(overlay, GmOverlayProc));
    EXPECT_EQ(Frame::FromId(overlay)->relation.m_depth, 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(overlay), 0.5f);
    // Timers and frame contents are moved on by the same 0.125 s, half of the fade, so the opacity
    // must have gone from 0.5 to about 0.25.
    FrameTimersAdvance(0.125f);
    FrameContentAdvance(0.125f);
    EXPECT_NEAR(FrameGetOpacity(overlay), 0.25f, 0.01f);
    // Four more steps of 0.05 s make 0.325 s in all, past the quarter second, so the fade has
    // ended with some room to spare.
    for (int i = 0; i < 4; ++i)
        FrameContentAdvance(0.05f);
    EXPECT_FALSE(FrameIsValid(overlay) && !FrameIsDestroying(overlay)) << "the fade's end destroys it";
}

TEST_F(GmViewHubTest, TheGamesNoticeIsTheViewsLabelAndACompletionMakesItsScreenOnce) {
    GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
        return code == GM_CONTROL_QUEST_COMPLETE ? GmQuestCompleteProc : GmPlaceholderFrames::ChildProc(name, code);
    };
    MakeView(false, true);
    const MissionCliNotice notice = {TextMakeCoded(STR_SHIELD), nullptr, 0, -1.0f, 0xFF00FF00};
    FrameBroadcastMessage(UI_MSG_MISSION_NOTICE, &notice, nullptr);
    // The label is looked for by its procedure, as no child code is known for it here. The loop
    // goes through all children and keeps the last match.
    uint32_t label = 0;
    for (uint32_t child = FrameGetRelative(m_view, FRAME_REL_FIRST, 0); child;
         child = FrameGetRelative(m_view, FRAME_REL_NEXT, child))
        if (FrameHasClass(child, GmLabelProc))
            label = child;
    ASSERT_TRUE(label);
    TArray<char16_t> coded;
    CtlTextGetCodedText(FrameGetChild(label, 0), &coded);
    EXPECT_EQ(coded[0], StringUnit(STR_SHIELD));

    // An empty reward list still has to open the screen. The second message then brings one reward
    // while the screen is open, and the count of 1 shows that no second one was created.
    const CharCliRewardList none = {0, 0, nullptr, 0, 0};
    FrameBroadcastMessage(0x10000154, &none, nullptr);
    const uint32_t complete = Child(GM_CONTROL_QUEST_COMPLETE);
    ASSERT_TRUE(complete);
    EXPECT_EQ(Frame::FromId(complete)->relation.m_depth, 6);
    GmChatLines::Listen();
    const CharCliReward simple[1] = {{4, 5, 0, 0}};
    const CharCliRewardList rewarded = {0, 1, simple, 0, 0};
    FrameBroadcastMessage(0x10000151, &rewarded, nullptr);
    EXPECT_EQ(ChildrenWithCode(m_view, GM_CONTROL_QUEST_COMPLETE), 1u) << "the second goes to the same screen";
    EXPECT_EQ(GmChatLines::lines.size(), 1u) << "shown once: one reward line";
    // The labels are faded out at the end, so that the notice of this test does not stay for the
    // next one.
    GmLabelFadeAll();
}

// ---- a game master's commands ------------------------------------------------------------------------

std::vector<std::u16string> s_chatSent; // the chat commands sent to the server
void RecordChat(uint32_t, const void* record) {
    // The text is copied into a string of its own, as the record belongs to the sender and is not
    // kept past the call.
    s_chatSent.push_back(((const CommChatRecord*)record)->text);
}

// Codes a plain text as the parameter of string 8, the form in which the mode's messages reach the
// chat. A plain u"..." would never compare equal to such a line.
std::u16string Literal(const char16_t* text) {
    return TextMakeCodedParams(8, {TextParamText(PARAM_STR1, text)});
}

TEST_F(GmViewHubTest, ExamineModeSendsTheWholeIdOfEveryNewTargetUntilTheRightsGo) {
    MakeView();
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    GmChatLines::Listen();
    CommCliSetSendObserver(RecordChat);
    s_chatSent.clear();
    // Sends the message of a newly chosen target. Only the first word, the agent id, is of
    // interest to the examine mode, and the others are 0.
    const auto select = [](uint32_t agent) {
        const uint32_t record[6] = {agent, 0, 0, 0, 0, 0};
        FrameBroadcastMessage(0x10000020, record, nullptr);
    };
    select(123456);
    EXPECT_TRUE(s_chatSent.empty()) << "examine mode is off";
    // The same message turns the mode on and off again, so the number of times it has been sent
    // matters in this test: the first is on, the second off, the third on.
    FrameBroadcastMessage(0x10000192, nullptr, nullptr);
    EXPECT_TRUE(GmViewGetState() & GM_VIEW_EXAMINE);
    select(123456);
    // This is the largest 32-bit number. Written as a signed value it would come out as -1, so the
    // expected text shows that the id is sent unsigned and in full.
    select(4294967295u);
    EXPECT_EQ(s_chatSent, (std::vector<std::u16string>{u"/.examine 123456", u"/.examine 4294967295"}));
    FrameBroadcastMessage(0x10000192, nullptr, nullptr);
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_EXAMINE);
    EXPECT_EQ(GmChatLines::lines, (std::vector<std::pair<uint32_t, std::u16string>>{
                                      {10, Literal(u"Examine mode enabled.")}, {10, Literal(u"Examine mode disabled.")}}));
    // The rights go: the mode with them.
    FrameBroadcastMessage(0x10000192, nullptr, nullptr);
    MissionCliGetContext()->playerFlags &= ~(uint32_t)PLAYER_FLAG_GAME_MASTER;
    // The message carries no data. The view reads the flags from the mission context again, so
    // they have to be changed before it is sent.
    FrameBroadcastMessage(UI_MSG_MISSION_PLAYER_FLAGS, nullptr, nullptr);
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_EXAMINE);
    s_chatSent.clear();
    // Without the rights the toggle does nothing. If it still worked, the target chosen next would
    // send an examine command.
    FrameBroadcastMessage(0x10000192, nullptr, nullptr);
    select(123456);
    EXPECT_TRUE(s_chatSent.empty());
    CommCliSetSendObserver(nullptr);
}

// 0x10000191 examines the current target once, whole, without turning the mode on; a
// player who is no game master examines nothing.
TEST_F(GmViewHubTest, ExamineOnceSendsTheWholeIdOfTheCurrentTargetOnlyForAGameMaster) {
    MakeView();
    CommCliSetSendObserver(RecordChat);
    // The target is chosen while the player has no rights, and the command is sent twice with only
    // the flag changed in between. The different results can then come from the flag alone.
    AvSelectSetManualTarget(1234567);
    ASSERT_EQ(AvSelectGetTarget(), 1234567u);
    s_chatSent.clear();
    FrameBroadcastMessage(0x10000191, nullptr, nullptr);
    EXPECT_TRUE(s_chatSent.empty()) << "not a game master";
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    FrameBroadcastMessage(0x10000191, nullptr, nullptr);
    EXPECT_EQ(s_chatSent, std::vector<std::u16string>{u"/.examine 1234567"});
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_EXAMINE) << "once, not the mode";
    s_chatSent.clear();
    // Taking the target away is a change of target too. With the mode turned on by mistake it
    // could send a command, which the state bit alone would not show.
    AvSelectSetManualTarget(0);
    EXPECT_TRUE(s_chatSent.empty()) << "the mode is off: a target change sends nothing";
    CommCliSetSendObserver(nullptr);
}

TEST_F(GmViewHubTest, SkillUseReportsReachTheChatWhileOnAndAreDroppedOnceTheRightsGo) {
    MakeView();
    MissionCliGetContext()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    GmChatLines::Listen();
    // The report names the agent and the skill. It is sent first with the reports off, so the line
    // that appears after the key comes from turning them on.
    const uint32_t report[2] = {OTHER_AGENT, 1};
    FrameBroadcastMessage(0x10000025, report, nullptr);
    EXPECT_TRUE(GmChatLines::lines.empty()) << "the reports are off";
    ASSERT_TRUE(GmViewDevKey(m_view, 76, 6));
    FrameBroadcastMessage(0x10000025, report, nullptr);
    ASSERT_EQ(GmChatLines::lines.size(), 1u);
    EXPECT_EQ(GmChatLines::lines[0].first, 5u);
    EXPECT_NE(GmChatLines::lines[0].second.find(u" used "), std::u16string::npos);
    // A peer that takes the rights away while the reports are on.
    MissionCliGetContext()->playerFlags &= ~(uint32_t)PLAYER_FLAG_GAME_MASTER;
    // The loss of the rights is announced before the next report. The capture begins after it, so
    // the single log line counted at the end belongs to the dropped report and not to the change
    // of flags.
    FrameBroadcastMessage(UI_MSG_MISSION_PLAYER_FLAGS, nullptr, nullptr);
    GmChatLines::lines.clear();
    LogCapture log;
    // This is the neighbouring message 0x10000024, not the one used before. The report is dropped
    // with one log line here as well, and nothing reaches the chat.
    FrameBroadcastMessage(0x10000024, report, nullptr);
    EXPECT_TRUE(GmChatLines::lines.empty());
    EXPECT_EQ(g_logged.size(), 1u);
}

} // namespace GmViewHubTestLocal
