// The game view frame: the setup over players and observers, outposts and explorable
// maps, inside and outside a cinematic (the children by name and code, the trade
// button hidden by the view's logic, the state word, the label mask, the camera
// requests and walking), the four show types, the customisation list with its query and
// the preference changes, the world map's opening and closing, the party window, party
// marks, the promotion popup, the orbit
// state's sounds, the error text, and the guards on codes, show types and list indexes
// only our own code passes.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Game/Ui/UiIcon.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Game/Ui/Game/GmChatLines.h"
#include "Tests/Game/Ui/Game/GmWalkRecorder.h"
#include "Tests/Game/Ui/Game/Book/BkTestBooks.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace GmViewTestLocal {

// Both ids index s_rows, so they must stay below MISSIONS. Join picks one of them, and a test then
// finds the matching row through MissionCliGetMissionId().
constexpr uint32_t OUTPOST_MISSION = 200, EXPLORABLE_MISSION = 201;

// The mission rows the view reads: all zero but what a test sets.
ConstMissionClientData s_rows[MISSIONS];
// A copy of the sources that SetUp installs by address. Tests replace its members after SetUp
// without installing it again, so they rely on that pointer staying in use. The replacements are
// lambdas without captures, which is why the data they answer from sits in statics such as s_party
// or AdviceWorld::heroes.
GmApiSources s_sources;

// One entry per record sent to the server, split into 32-bit words with the message number first:
// {31, 0} is message 31 with one argument of 0.
std::vector<std::vector<uint32_t>> s_charSent;
// The words are copied during the call, so an entry does not depend on the sender's buffer
// afterwards. Dividing by 4 counts whole words: 8 bytes give two entries, and a remainder of 1 to
// 3 bytes would be dropped.
void RecordCharSent(uint32_t bytes, const void* record) {
    const uint32_t* words = (const uint32_t*)record;
    s_charSent.emplace_back(words, words + bytes / 4);
}

// Takes a snapshot of the seam log as text, a name with its arguments after it, such as
// "labelsCreate" or "helpGuideStart 201". The log keeps growing until GmViewSeamCallsReset, so a
// second snapshot also contains the calls of the first.
std::vector<std::string> SeamCalls() {
    std::vector<std::string> calls;
    for (unsigned i = 0; i < GmViewSeamCallCount(); ++i)
        calls.push_back(GmViewSeamCallGet(i));
    return calls;
}

// Gives each test a fresh mission context, zeroed mission rows and recorders in place of walking,
// the HUD children and the server. The order a test must keep is: preferences and Join, then the
// row's fields, then MakeView, because setup reads them while the view is being created.
class GmViewTest : public CtlTextTest {
protected:
    // The base fixture comes first, since the rest builds on its frame system. Within the list,
    // resets precede installs: childProc is set after GmViewSeamsReset so that the reset cannot
    // undo it, and the sources are copied before the mission source in the copy is replaced.
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        // The old context is fetched from the slot and destroyed before the slot is overwritten;
        // the other way round its pointer would be lost. Join later writes into the new context in
        // place.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        GmViewGetSeams()->childProc = GmPlaceholderFrames::ChildProc;
        GmViewSeamCallsReset();
        GmCamReset();
        // The rows are static and outlive a test, so flags or types set by an earlier test in the
        // same process would otherwise leak into this one.
        memset(s_rows, 0, sizeof(s_rows));
        s_sources = *GmApiGetSources();
        // Hands out the test's own row in place of the real table. The index is used as it comes,
        // so it has to be below MISSIONS.
        s_sources.mission = [](unsigned index) -> const ConstMissionClientData* { return &s_rows[index]; };
        GmApiSetSources(&s_sources);
        s_charSent.clear();
        CharCliSetSendObserver(RecordCharSent);
        GmWalkResetState();
        GmWalkRecorder::Install();
    }
    // Undoes SetUp with the view going first. Destroying a view still runs its code, for example
    // the sound it plays on leaving, so the seams, sources and walking world must still be
    // installed at that point. The base fixture is torn down last, as the frames live in it.
    void TearDown() override {
        // Covers the tests that destroy their view themselves: m_view keeps the old id then, and
        // destroying it a second time has to be avoided.
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        GmViewFrameProcsReset();
        CharCliSetSendObserver(nullptr);
        GmApiSetSources(nullptr);
        GmViewSeamsReset();
        GmWalkSetWorld(nullptr);
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    // The mission as the last join left it.
    static void Join(bool observer, bool outpost, uint32_t playerId = 3) {
        // Writes straight into the context, so it affects the next MakeView and not the setup of a
        // view that already exists. An observer gets player id 0 along with the flag; a player
        // gets 3 unless the test passes another id.
        MissionCliContext* c = MissionCliGetContext();
        c->playerFlags = observer ? (uint32_t)PLAYER_FLAG_OBSERVER : 0u;
        c->playerId = observer ? 0 : playerId;
        c->map = outpost ? (uint32_t)MISSION_MAP_OUTPOST : 1u;
        c->missionId = outpost ? OUTPOST_MISSION : EXPLORABLE_MISSION;
    }
    // Creates the view under the root with code 6 and passes the cinematic flag as the create
    // parameter itself, cast to a pointer. The layout pass follows so that the children have their
    // places before input is dispatched. m_view is simply overwritten, so a loop must destroy the
    // last view before calling this again.
    void MakeView(bool inCinematic = false) {
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc,
                             (void*)(uintptr_t)(inCinematic ? GM_VIEW_CREATE_IN_CINEMATIC : 0), nullptr);
        FrameLayoutPass();
    }
    // Gives 0 when the view has no child with the code, which lets tests use the result as a truth
    // value.
    uint32_t Child(int32_t code) const { return FrameGetChild(m_view, code); }
    // False both for a hidden child and for a missing one. Where the difference matters, a test
    // asserts Child first, as the trade button's test does.
    bool Shown(int32_t code) const { return Child(code) && FrameIsShown(Child(code)); }

    // Whether auto-run moves anybody: the walking player's character walks.
    static bool Walks() {
        // Empties the recorder so that what is found below comes from this auto-run press alone
        // and not from earlier steps of the test.
        GmWalkRecorder::Take();
        uint32_t handled = 0;
        GmWalkKeyDown(GM_WALK_KEY_AUTO_RUN, &handled);
        GmWalkUpdate(0.0f);
        const bool walked = !GmWalkRecorder::Take().empty();
        // Auto-run is a toggle, so a second press puts it back as it was. The update and the last
        // Take then consume the stop this may cause, leaving nothing behind for the caller's next
        // check.
        GmWalkKeyDown(GM_WALK_KEY_AUTO_RUN, &handled);
        GmWalkUpdate(0.0f);
        GmWalkRecorder::Take();
        return walked;
    }

    // The last view made; 0 before the first MakeView. It is not cleared when a test destroys the
    // view.
    uint32_t m_view = 0;
};

// ---- setup -------------------------------------------------------------------------------------

TEST_F(GmViewTest, SetupBuildsTheHudByNameAndCodeForPlayersAndObservers) {
    // 20 placeholders for a player against 9 for an observer. Seven are common to both: Chat,
    // DamageMonitor, DnStat, StClock, SkillMonitor, StartMenuBar and Target. The order counts,
    // since the vectors are compared whole.
    const std::vector<std::u16string> player = {
        u"Bundle",   u"Compass",     u"Effects",      u"LevelProgress", u"MissionProgress",
        u"SkillBar", u"SkillWarmup", u"SkillUpkeep",  u"StatEnergy",    u"StatHealth",
        u"BtnTrade", u"WeaponBar",   u"Chat",         u"DamageMonitor", u"District",
        u"DnStat",   u"StClock",     u"SkillMonitor", u"StartMenuBar",  u"Target",
    };
    const std::vector<std::u16string> observer = {
        u"ObserveAuto", u"ObservedPartiesHud", u"Chat",         u"DamageMonitor", u"DnStat",
        u"StClock",     u"SkillMonitor",       u"StartMenuBar", u"Target"};
    const struct {
        bool observer, outpost;
        std::vector<std::u16string> names; // the placeholders, in order of creation
        unsigned customizable;
    } cases[] = {
        {false, true, player, 26},
        {true, false, observer, 9},
    };
    for (const auto& c : cases) {
        GmPlaceholderFrames::Reset();
        Join(c.observer, c.outpost);
        MakeView();
        std::vector<std::u16string> names = GmPlaceholderFrames::Names();
        // Needs at least one recorded child. Dropping the last one here keeps a child that both
        // kinds of view share out of the two lists above.
        names.pop_back(); // the cinematic effects, made last
        EXPECT_EQ(names, c.names) << c.observer;
        // Checks that the code recorded at creation leads back to the same frame, which would fail
        // if a later child took over a code already in use.
        for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
            EXPECT_EQ(Child(child.code), child.frame) << std::string(child.name.begin(), child.name.end());
        // The frame queues and the mission status container are the shell's own.
        for (int32_t code : {94, 96, 85})
            EXPECT_TRUE(Child(code)) << code;
        // Comparing the presence with !c.observer tests both directions: these children must exist
        // for a player and must be absent for an observer. The next loop does the same for the
        // observer's own.
        for (int32_t code : {92, 93, 95, 11, 13, 101, 112})
            EXPECT_EQ(Child(code) != 0, !c.observer) << code;
        for (int32_t code : {86, 88})
            EXPECT_EQ(Child(code) != 0, c.observer) << code;
        EXPECT_EQ(GmViewGetCustomizeCount(), c.customizable);
        FrameDestroy(m_view);
    }
}

// A child has one byte of reasons to be hidden, with one bit per show type, and is visible while
// the byte is 0. The button must exist with its logic bit set right after setup.
TEST_F(GmViewTest, TheTradeButtonIsHiddenByTheViewsLogicFromCreation) {
    Join(false, true);
    MakeView();
    ASSERT_TRUE(Child(GM_CONTROL_TRADE_BUTTON));
    EXPECT_FALSE(Shown(GM_CONTROL_TRADE_BUTTON));
    EXPECT_EQ(GmViewGetShowByte(GM_CONTROL_TRADE_BUTTON) & (1u << GM_SHOW_LOGIC), 1u << GM_SHOW_LOGIC);
    GmViewSetChildShown(m_view, GM_CONTROL_TRADE_BUTTON, true, GM_SHOW_LOGIC);
    // Clearing the logic bit need not make the button visible, because another bit may still be
    // set. The check therefore compares visibility with the whole byte being 0 instead of
    // expecting it to be shown.
    EXPECT_EQ(Shown(GM_CONTROL_TRADE_BUTTON), GmViewGetShowByte(GM_CONTROL_TRADE_BUTTON) == 0);
}

// The camera's mode requests the view makes, in order.
std::vector<std::pair<uint32_t, uint32_t>> s_requests;

// Traces setup's results from preferences, map and role. Row two is a player on an explorable map
// with preferences 89 and 90 on: they add 0x4000 and 0x8000, and mission flag 0x20000 adds 0x800,
// giving 0xCC90. The same flag in the outpost of row three adds nothing. A cinematic replaces 0x10
// with 0x20 and 0x40000. The label mask is the union of the near part and the all part, so row two
// expects 0x2008 | 0xA000693 = 0xA00269B.
TEST_F(GmViewTest, SetupStateWordLabelMaskAndCameraOverPlayersObserversMapsAndCinematics) {
    const struct {
        bool observer, outpost, cinematic;
        uint32_t prefs[3]; // flags 89 (near labels), 90 (all labels), 24 (observer overview)
        uint32_t missionFlags;
        uint32_t state;
        uint32_t labelMask;
        uint32_t requests[3]; // focus, observe, outpost
        bool autoObserveOff;
    } cases[] = {
        {false, true, false, {0, 0, 0}, 0, 0x10 | 0x80 | 0x400, 0, {0, 0, 1}, false},
        {false,
         false,
         false,
         {1, 1, 0},
         0x20000,
         0x10 | 0x80 | 0x400 | 0x800 | 0x4000 | 0x8000,
         0x2008 | 0xA000693,
         {0, 0, 0},
         false},
        {false,
         true,
         false,
         {1, 1, 0},
         0x20000,
         0x10 | 0x80 | 0x400 | 0x4000 | 0x8000,
         0x2000001 | 0x6A0,
         {0, 0, 1},
         false},
        {true, false, false, {1, 0, 0}, 0, 0x10 | 0x80 | 0x400 | 0x4000, 0x8000693, {1, 0, 0}, true},
        {true, false, true, {0, 0, 1}, 0, 0x20 | 0x40000 | 0x80 | 0x400, 0, {1, 1, 0}, false},
        {false, false, true, {0, 1, 0}, 0, 0x20 | 0x40000 | 0x80 | 0x400 | 0x8000, 0x2008, {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        PrefStoreFlag(89, c.prefs[0], false);
        PrefStoreFlag(90, c.prefs[1], false);
        PrefStoreFlag(24, c.prefs[2], false);
        // The state word also has two click bits that follow preferences 21 and 23. Holding both
        // at 0 keeps those bits equal in all rows, so differences in the state come from the
        // table's columns.
        PrefStoreFlag(21, 0, false);
        PrefStoreFlag(23, 0, false);
        Join(c.observer, c.outpost);
        s_rows[MissionCliGetMissionId()].flags = c.missionFlags;
        s_charSent.clear();
        GmViewSeamCallsReset();
        s_requests.clear();
        // Records the request and then passes it on, so the order can be checked from s_requests
        // and the resulting values from GmCamGetRequest further down. Replacing the call without
        // forwarding would leave the camera's own requests unset.
        GmViewGetFrameProcs()->camRequest = [](uint32_t mode, uint32_t value) {
            s_requests.push_back({mode, value});
            GmCamSetRequest(mode, value);
        };
        MakeView(c.cinematic);
        EXPECT_EQ(GmViewGetState(), c.state) << c.observer << c.outpost << c.cinematic;
        // Focus, observe, outpost, in that order: each request may change the controller.
        const std::vector<std::pair<uint32_t, uint32_t>> requests = {{GM_CAM_MODE_FOCUS, c.requests[0]},
                                                                     {GM_CAM_MODE_OBSERVE, c.requests[1]},
                                                                     {GM_CAM_MODE_OUTPOST, c.requests[2]}};
        EXPECT_EQ(s_requests, requests) << c.observer << c.outpost << c.cinematic;
        // Setting the same mask again changes nothing: the views hold it already.
        EXPECT_EQ(AvSetLabelMask(c.labelMask), 0u) << c.observer << c.outpost << c.cinematic;
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_FOCUS), c.requests[0]);
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_OBSERVE), c.requests[1]);
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_OUTPOST), c.requests[2]);
        // The emptiness check comes first because a row may send nothing. Just the first record is
        // looked at: among these rows, {31, 0} is expected for the observer whose preference 24 is
        // off.
        const bool sent31 = !s_charSent.empty() && s_charSent[0] == std::vector<uint32_t>{31, 0};
        EXPECT_EQ(sent31, c.autoObserveOff);
        // The camera has no agent and walking no player when setup ends.
        EXPECT_EQ(GmCamGet()->m_cameraAgent, 0u);
        const std::vector<std::string> calls = SeamCalls();
        // Finds the first call that begins with the name, so arguments after the name do not
        // matter, and gives -1 when there is none.
        auto at = [&](const char* name) {
            for (size_t i = 0; i < calls.size(); ++i)
                if (calls[i].rfind(name, 0) == 0)
                    return (int)i;
            return -1;
        };
        EXPECT_FALSE(Walks()) << "the walking player is set, then cleared again";
        // Labels only outside a cinematic.
        EXPECT_EQ(at("labelsCreate") >= 0, !c.cinematic);
        // The HUD is hidden for the cinematic; child 1 knows it started inside one.
        EXPECT_EQ(Shown(12), !c.cinematic);
        ASSERT_TRUE(Child(GM_CONTROL_CINEMATIC_EFFECTS));
        // The mask looks at two style bits: 0x80 is expected in both cases, while 0x1000 is added
        // when the view starts inside a cinematic.
        EXPECT_EQ(FrameTestStyles(Child(GM_CONTROL_CINEMATIC_EFFECTS), 0x1080), c.cinematic ? 0x1080u : 0x80u);
        FrameDestroy(m_view);
    }
}

// Labels and help guide depend on different things. Type 4 or a nonzero figure10 suppresses the
// labels but leaves the help guide running; type 14 does the reverse, with labels but no help
// guide. Counting the calls instead of searching for one also catches labels or a guide started
// twice.
TEST_F(GmViewTest, LabelsAndTheHelpGuideFollowTheMissionsClientData) {
    const struct {
        uint32_t type, column10;
        bool noLabels, helpGuide;
    } cases[] = {{1, 0, false, true}, {4, 0, true, true}, {1, 3, true, true}, {14, 0, false, false}};
    for (const auto& c : cases) {
        Join(false, false);
        s_rows[MissionCliGetMissionId()].type = c.type;
        s_rows[MissionCliGetMissionId()].figure10 = c.column10;
        GmViewSeamCallsReset();
        MakeView();
        const std::vector<std::string> calls = SeamCalls();
        EXPECT_EQ((GmViewGetState() & GM_VIEW_NO_LABELS) != 0, c.noLabels) << c.type << " " << c.column10;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "labelsCreate"), c.noLabels ? 0 : 1) << c.type;
        const std::string help = "helpGuideStart " + std::to_string(EXPLORABLE_MISSION);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), help), c.helpGuide ? 1 : 0) << c.type;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, ASetupWithAMissionIdBeyondTheTableIsLoggedAndReadsAZeroRow) {
    Join(false, false);
    // MISSIONS is the first index past the end of the table, the nearest value that must not be
    // used to read a row. The log line names it as 877.
    MissionCliGetContext()->missionId = MISSIONS;
    LogCapture log;
    GmViewSeamCallsReset();
    MakeView();
    const std::vector<std::string> calls = SeamCalls();
    // A valid row full of zeros still gets labels, as the setup test above shows. Their absence
    // here therefore proves that the id itself was rejected, and not merely that a zero row was
    // read.
    for (const std::string& call : calls) {
        EXPECT_NE(call, "labelsCreate");
        EXPECT_EQ(call.rfind("helpGuideStart", 0), std::string::npos);
    }
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("GmView: mission 877 is outside the mission table") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(Child(12)) << "the view is built all the same";
}

// The wide word needs three things together: preference 59 on, mission flag 0x40000, and a map
// that is no outpost. Each of the narrow rows lacks one of them and stays at 0x404. The wide words
// still contain 0x404, and an observer's lacks the bit 0x2000000 that a player's has.
TEST_F(GmViewTest, TheAgentFilterWordWidensWithPreference59InMissionsThatAllowIt) {
    const struct {
        bool observer, outpost;
        uint32_t pref59, missionFlags;
        uint32_t word;
    } cases[] = {
        {false, false, 0, 0x40000, 0x404},
        {false, false, 1, 0x40000, 0xA00249F},
        {true, false, 1, 0x40000, 0x800249F},
        {false, true, 1, 0x40000, 0x404},
        {false, false, 1, 0x20000, 0x404},
    };
    for (const auto& c : cases) {
        PrefStoreFlag(59, c.pref59, false);
        Join(c.observer, c.outpost);
        s_rows[MissionCliGetMissionId()].flags = c.missionFlags;
        // The filter word outlives a view, so without this value a setup that never wrote it could
        // pass on what the previous row left behind.
        AvSetFilterWord(0x1); // none the view would set
        MakeView();
        EXPECT_EQ(AvGetFilterWord(), c.word) << c.observer << c.outpost << c.pref59;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, TheAgentViewsFloatStyleFollowsPreference17AtSetup) {
    for (uint32_t style : {1u, 0u}) {
        PrefStoreFlag(17, style, false);
        // Put in place before MakeView so that a style of 1 or 0 afterwards can only come from
        // setup having applied the preference.
        ManagerSetFloatStyle(7); // none the preference gives
        Join(false, false);
        MakeView();
        EXPECT_EQ(ManagerGetFloatStyle(), style);
        FrameDestroy(m_view);
    }
}

// Setup leaves the camera without an agent and walking without a player; both arrive later by
// broadcast. The two messages carry their value differently: 0x10000022 passes a pointer to the
// agent id, while 0x10000021 passes the player id itself in the pointer.
TEST_F(GmViewTest, TheCameraAgentAndTheWalkingPlayerArriveByUiMessage) {
    Join(false, false);
    MakeView();
    EXPECT_EQ(GmCamGet()->m_cameraAgent, 0u);
    GmViewSeamCallsReset();
    const uint32_t agent = 42;
    FrameBroadcastMessage(0x10000022, &agent, nullptr);
    GmWalkRecorder::s_script.ownPlayer = 3;
    // Checked once before the player's message, so that the walking seen afterwards is known to be
    // caused by that message and not by the script's ownPlayer.
    EXPECT_FALSE(Walks());
    FrameBroadcastMessage(0x10000021, (const void*)(uintptr_t)3, nullptr);
    EXPECT_EQ(GmCamGet()->m_cameraAgent, 42u);
    EXPECT_TRUE(Walks());
    EXPECT_TRUE(SeamCalls().empty());
}

// ---- walking's input --------------------------------------------------------------------------------

TEST_F(GmViewTest, APlayersWalkingTakesTheViewsKeysAndGroundClicks) {
    using Calls = std::vector<std::string>;
    for (bool observer : {false, true}) {
        Join(observer, false);
        MakeView();
        // The walking player is set for the observer as well. The empty lists expected for an
        // observer therefore show that the view withholds its input, not that there was nobody to
        // walk.
        GmWalkSetPlayer(3);
        GmWalkRecorder::Take();
        // The auto-run key, bound to a physical key, through the frame system's routing.
        uint32_t table[FRAME_KEYS];
        // The table is read first and written back with one entry changed, so the other keys keep
        // their meaning. The index is the physical key and the value is the key that the view
        // receives for it.
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        table[20] = GM_WALK_KEY_AUTO_RUN;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
        for (unsigned id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
            const EventKey key = {20, 0, 0};
            EvtOsTrack(id, sizeof(key), &key);
            Dispatch(id, &key, sizeof(key));
        }
        GmWalkUpdate(0.0f);
        // The key has been pressed and released by now, yet no stop is expected: auto-run outlasts
        // the release of its key.
        EXPECT_EQ(GmWalkRecorder::Take(),
                  observer ? Calls{} : (Calls{"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1"}));
        // A press of the left button where no agent stands walks there and ends auto-run.
        // The cinematic effects' overlay lets the pointer through to the view.
        FrameSetMouseFlags(Child(GM_CONTROL_CINEMATIC_EFFECTS), 0, ~0u);
        for (unsigned id : {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP}) {
            const EventMouse press = {id == EVENT_MOUSE_MOVE ? 5u : 0u, 0, 0.5f, 0.5f,
                                      id == EVENT_MOUSE_DOWN ? 1u : 0u, 0};
            Dispatch(id, &press, sizeof(press));
        }
        GmWalkUpdate(0.0f);
        // Auto-run is still on from the first half of the test. The click must end it first, hence
        // "cam 4 0" at the head of the list, and the walk to the point under the cursor follows.
        EXPECT_EQ(GmWalkRecorder::Take(),
                  observer ? Calls{}
                           : (Calls{"cam 4 0", "cursor 1500,2500 plane 3", "point 1500,2500 plane 3 data 0"}));
        // The remap table belongs to the frame system and not to the view, so it would carry over
        // into the next round and into other tests.
        FrameKeyResetRemapTable();
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, ThePrepareMessageSuppressesKeyWalkingAndPreference66SwitchesDoubleTap) {
    using Calls = std::vector<std::string>;
    // Takes the first list by value and appends to that copy, so walkAndStop can serve as both
    // arguments in one call.
    const auto Joined = [](Calls a, const Calls& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Join(false, false);
    MakeView();
    GmWalkSetPlayer(3);
    uint32_t handled = 0;
    // Forward is held and already walking when the prepare message arrives. The later release then
    // yields only the camera call: a "stop" at that point would cancel the prepared move to a
    // point.
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    GmWalkUpdate(0.0f);
    GmWalkRecorder::Take();
    FrameBroadcastMessage(0x1000004f, nullptr, nullptr); // a move to a point was prepared
    GmWalkKeyUp(GM_WALK_KEY_FORWARD, &handled);
    GmWalkUpdate(0.0f);
    EXPECT_EQ(GmWalkRecorder::Take(), Calls{"cam 4 0"}) << "the release is not sent";

    const Calls walk = {"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1"};
    const Calls walkAndStop = {"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1", "stop", "cam 4 0"};
    // With double tap off, two presses give two complete walks, each with its stop. With it on,
    // the second walk has no stop, because the second press turned auto-run on and the release no
    // longer ends it. That row has to come last, since it leaves the character walking.
    const struct {
        uint32_t doubleTap;
        Calls calls; // after two quick presses of forward
    } cases[] = {
        {0, Joined(walkAndStop, walkAndStop)}, {1, Joined(walkAndStop, walk)}, // the second press switches auto-run on
    };
    GmWalkRecorder::s_script.position[1] += 100.0f; // the prepared move took the character on
    // Makes the first row's 0 a real change of value, so that row tests switching double tap off
    // and not just its initial state.
    PrefSetFlag(66, 1);
    for (const auto& c : cases) {
        PrefSetFlag(66, c.doubleTap);
        for (int press = 0; press < 2; ++press) {
            GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
            GmWalkUpdate(0.0f);
            GmWalkKeyUp(GM_WALK_KEY_FORWARD, &handled);
            GmWalkUpdate(0.0f);
        }
        EXPECT_EQ(GmWalkRecorder::Take(), c.calls) << c.doubleTap;
    }
}

// ---- the gamepad, the notices of the map entry, the icon overlays and the chat line -----------------

// A frame that records the analog messages it hears and passes them on.
std::vector<std::string> s_sticks;
// The frame that StickRecorder reports as "view"; other frames are reported as "rival". It must be
// set before the sticks are dispatched.
uint32_t s_stickView;
// Serves both as the rival's own procedure and as a subclass of the view. It notes the frame
// before passing the message on, so s_sticks holds the order of arrival, and passing it on is what
// lets the second listener hear the sticks at all.
int32_t StickRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GAMEPAD_INPUT)
        s_sticks.push_back(hdr->frameId == s_stickView ? "view" : "rival");
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The sticks reach the view first with the gamepad preference: the left one walks the
// player's character, the right one turns the camera. Without it the view hears nothing.
TEST_F(GmViewTest, WithTheGamepadPreferenceTheViewHearsTheSticksFirstAndWalksAndTurnsByThem) {
    using Calls = std::vector<std::string>;
    // With the preference the view comes before a rival that was raised earlier, so the view must
    // have raised itself during setup. The left stick walks without the "face" call that the keys
    // produce. The right stick's 0.25 and 0.5 reach the camera unscaled, and both are exact in
    // binary, so comparing for equality is sound.
    const struct {
        uint32_t pref93;
        std::vector<std::string> heard;
        Calls walked;
        float rate[2];
    } cases[] = {
        {1, {"view", "rival"}, {"move 0.0000,1.0000 768 f1 s0", "cam 3 1"}, {0.25f, 0.5f}},
        {0, {"rival"}, {}, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        PrefStoreFlag(93, c.pref93, false);
        // A listener raised before the view, at the same depth.
        const uint32_t rival = FrameCreate(0, 0, 0, StickRecorder, nullptr, nullptr);
        FrameSetGamepadFlags(rival, FRAME_GAMEPAD_ANALOG, 0);
        FrameRaiseGamepadFrame(rival);
        Join(false, false);
        MakeView();
        GmWalkSetPlayer(3);
        GmWalkRecorder::Take();
        s_stickView = m_view;
        FrameSubclass(m_view, StickRecorder, 0);
        // Cleared after the view has been made and subclassed, so the list holds what the single
        // dispatch below causes.
        s_sticks.clear();
        // The left stick pushed up (away from the camera, which looks north), the right
        // one a quarter right and half down.
        const EventPadAxes axes = {0, 0.0f, 1.0f, 0.25f, 0.5f, 0, 0};
        Dispatch(EVENT_PAD_AXES, &axes, sizeof(axes));
        EXPECT_EQ(s_sticks, c.heard) << c.pref93;
        GmWalkUpdate(0.0f);
        EXPECT_EQ(GmWalkRecorder::Take(), c.walked) << c.pref93;
        EXPECT_EQ(GmCamGet()->m_rotationRate[0], c.rate[0]) << c.pref93;
        EXPECT_EQ(GmCamGet()->m_rotationRate[1], c.rate[1]) << c.pref93;
        // Walking and the camera live outside the view. Without these two calls the first row's
        // movement and rotation rates would still be there in the second row, which expects zeros.
        GmWalkClear();
        GmCamSetRotationRate(0.0f, 0.0f);
        FrameDestroy(m_view);
        FrameDestroy(rival);
    }
}

TEST_F(GmViewTest, InAnOutpostTheGuildsStoredTextsArePostedAsNoticesSkippingAbsentOnes) {
    static const char16_t* s_texts[3];
    // Stands in for the guild's three texts, answering null for an index of 3 or more. The array
    // is static because the lambda captures nothing; each row is copied into it before MakeView,
    // since the notices are posted during setup.
    GmViewGetSeams()->guildStoredText = [](uint32_t index) -> const char16_t* {
        return index < 3 ? s_texts[index] : nullptr;
    };
    // Builds the expected chat line: kind 10 with a coded string that carries the text as its
    // parameter.
    auto notice = [](uint32_t string, const char16_t* text) {
        return std::pair<uint32_t, std::u16string>{10, TextMakeCodedParams(string, {TextParamText(PARAM_STR1, text)})};
    };
    // The lines do not follow the order of the indexes: text 2 comes first as string 32923, then 0
    // as 32921, then 1 as 32922. In the second row null and the empty text are both skipped,
    // leaving text 1 alone. An explorable map posts none, even with three texts present.
    const struct {
        bool outpost;
        const char16_t* texts[3];
        std::vector<std::pair<uint32_t, std::u16string>> lines;
    } cases[] = {
        {true,
         {u"Zero", u"One", u"Two"},
         {notice(32923, u"Two"), notice(32921, u"Zero"), notice(32922, u"One")}},
        {true, {nullptr, u"One", u""}, {notice(32922, u"One")}},
        {false, {u"Zero", u"One", u"Two"}, {}},
    };
    GmChatLines::Listen();
    for (const auto& c : cases) {
        std::copy(std::begin(c.texts), std::end(c.texts), s_texts);
        GmChatLines::lines.clear();
        Join(false, c.outpost);
        MakeView();
        EXPECT_EQ(GmChatLines::lines, c.lines) << c.outpost;
        FrameDestroy(m_view);
    }
}

// The heroes the advice reads: one record each, with what the sources answer for it.
CharCliHero Hero(uint32_t hero, uint32_t agent, uint32_t inventory) {
    CharCliHero record = {};
    record.hero = hero;
    record.agent = agent;
    record.inventory = inventory;
    return record;
}
// One hero together with the answers the sources give about it. The record's agent is the key for
// the name, points and skill, and its inventory is the key for the weapon, so both ids must be
// unique within the list.
struct AdviceHero {
    CharCliHero record;
    const char16_t* name;
    uint32_t freePoints, totalPoints;
    bool skill;   // a skill in one of the 8 slots (the last)
    uint32_t weapon; // the item in equipment slot 0
};
struct AdviceWorld {
    static inline std::vector<AdviceHero> heroes;
    // Null for an agent that is not in the list. The sources below use the result without
    // checking, so they may be asked only about agents of listed heroes.
    static const AdviceHero* Find(uint32_t agent) {
        for (const AdviceHero& hero : heroes)
            if (hero.record.agent == agent)
                return &hero;
        return nullptr;
    }
    static void Install(GmApiSources* sources) {
        // The iterator is an index that starts at 0 and advances only when a hero is returned;
        // null marks the end. The pointer leads into the vector, so the list must not be changed
        // while a view is being set up.
        sources->heroNext = [](uint32_t* iterator) -> const CharCliHero* {
            return *iterator < heroes.size() ? &heroes[(*iterator)++].record : nullptr;
        };
        sources->agentName = [](uint32_t agent) { return Find(agent)->name; };
        sources->attribPointsFree = [](uint32_t agent) { return Find(agent)->freePoints; };
        sources->attribPointsTotal = [](uint32_t agent) { return Find(agent)->totalPoints; };
        // The skill sits in the last of the 8 slots, so a search that stops early would wrongly
        // report a hero without skills.
        sources->hotKeySkill = [](uint32_t agent, uint32_t slot) { return Find(agent)->skill && slot == 7; };
        // Asked by inventory and not by agent. Slot 0 holds the weapon, other slots are empty, and
        // 0 stands for no item.
        sources->equipped = [](uint32_t inventory, uint32_t slot) -> uint32_t {
            for (const AdviceHero& hero : heroes)
                if (hero.record.inventory == inventory)
                    return slot == 0 ? hero.weapon : 0;
            return 0;
        };
    }
};

TEST_F(GmViewTest, EachActivatedHeroGetsTheAdviceItNeedsWithTheKeysBoundToItsWindows) {
    // Physical key 40 stands for the hero window's command 143; nothing for the
    // inventory's 139.
    uint32_t table[FRAME_KEYS];
    for (uint32_t i = 0; i < FRAME_KEYS; ++i)
        table[i] = i;
    table[40] = 143;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    AdviceWorld::Install(&s_sources);
    const std::u16string koss = TextMakeCodedParams(8, {TextParamText(PARAM_STR1, u"Koss")});
    const std::u16string key = ConstKeyGetName(40);
    // Wraps one piece of advice as the chat shows it: kind 11, string 1643, with the hero's coded
    // name and the coded advice nested as its two segments.
    auto heroLine = [&](const std::u16string& advice) {
        return std::pair<uint32_t, std::u16string>{
            11, TextMakeCodedParams(1643, {TextParamCoded(PARAM_SEG1, koss.c_str()),
                                           TextParamCoded(PARAM_SEG2, advice.c_str())})};
    };
    const auto points = [&](uint32_t n) {
        return heroLine(TextMakeCodedParams(56362, {TextParamNumber(PARAM_NUM1, n),
                                                    TextParamCoded(PARAM_SEG1, key.c_str())}));
    };
    const auto noSkills = heroLine(TextMakeCodedParams(56560, {TextParamCoded(PARAM_SEG1, key.c_str())}));
    const auto noWeapon = heroLine(TextMakeCodedParams(56561, {TextParamText(PARAM_STR1, u"")}));
    const std::pair<uint32_t, std::u16string> special = {
        10, TextMakeCodedParams(82876, {TextParamCoded(PARAM_SEG1, TextMakeCoded(82779))})};
    // Points are mentioned when at least 10 are free and fewer than half of the total are spent.
    // With 20 free of 40, 20 are spent, exactly half, so nothing is said. With 21 free of 41, 20
    // are spent, less than 20.5, so the line appears. Missing skills and weapons matter only
    // outside outposts, and GM_EQUIP_UNKNOWN differs from 0, the empty slot. Hero 16 gets its line
    // only with mission flag 0x40000.
    const struct {
        const char* what;
        bool outpost;
        uint32_t missionFlags;
        AdviceHero hero;
        std::vector<std::pair<uint32_t, std::u16string>> lines;
    } cases[] = {
        {"ten points free, none spent", true, 0, {Hero(3, 50, 500), nullptr, 10, 10, true, 1}, {points(10)}},
        {"nine free are not enough", true, 0, {Hero(3, 50, 500), nullptr, 9, 9, true, 1}, {}},
        {"half spent is enough spent", true, 0, {Hero(3, 50, 500), nullptr, 20, 40, true, 1}, {}},
        {"fewer than half spent", true, 0, {Hero(3, 50, 500), nullptr, 21, 41, true, 1}, {points(21)}},
        {"an outpost asks for no skills or weapon", true, 0, {Hero(3, 50, 500), nullptr, 0, 30, false, 0}, {}},
        {"an explorable map does", false, 0, {Hero(3, 50, 500), nullptr, 0, 30, false, 0}, {noSkills, noWeapon}},
        {"a hero with a skill and a weapon", false, 0, {Hero(3, 50, 500), nullptr, 0, 30, true, 77}, {}},
        {"an unknown inventory is not empty", false, 0, {Hero(3, 50, 500), nullptr, 0, 30, true, GM_EQUIP_UNKNOWN}, {}},
        {"the special hero in its missions", true, 0x40000, {Hero(16, 50, 500), nullptr, 0, 30, true, 1}, {special}},
        {"the special hero elsewhere", true, 0, {Hero(16, 50, 500), nullptr, 0, 30, true, 1}, {}},
        {"another hero in those missions", true, 0x40000, {Hero(15, 50, 500), nullptr, 0, 30, true, 1}, {}},
    };
    GmChatLines::Listen();
    for (const auto& c : cases) {
        AdviceWorld::heroes = {c.hero};
        // The table leaves the name null; it is filled in here, since the name is a coded string
        // built at run time. Setup reads it, so this must precede MakeView.
        AdviceWorld::heroes[0].name = koss.c_str();
        Join(false, c.outpost);
        s_rows[MissionCliGetMissionId()].flags = c.missionFlags;
        GmChatLines::lines.clear();
        MakeView();
        EXPECT_EQ(GmChatLines::lines, c.lines) << c.what;
        FrameDestroy(m_view);
    }
    // Every hero is advised, in the order of the activated heroes.
    AdviceWorld::heroes = {{Hero(3, 50, 500), koss.c_str(), 12, 12, true, 1}, {Hero(4, 60, 600), koss.c_str(), 15, 15, true, 1}};
    Join(false, true);
    GmChatLines::lines.clear();
    MakeView();
    EXPECT_EQ(GmChatLines::lines, (std::vector<std::pair<uint32_t, std::u16string>>{points(12), points(15)}));
    FrameKeyResetRemapTable();
}

// The view holds two shared things for as long as it lives: the loaded skill overlays and the chat
// line's readiness to take whisper names. Both are probed from outside. A second overlay load
// asserts while they are held, and a name added after the view has gone is ignored, so the newest
// one stays "During".
TEST_F(GmViewTest, TheViewHoldsTheSkillOverlaysAndTheChatLinesNamesWhileItLives) {
    ChatEditReset();
    Join(false, false);
    MakeView();
    ChatEditAddWhisperName(u"During");
    ASSERT_TRUE(ChatEditNewestWhisperName());
    EXPECT_EQ(std::u16string(ChatEditNewestWhisperName()), u"During");
    EXPECT_ASSERT_DEATH(UiIconLoadOverlays(), "!s_overlaysSkills");
    FrameDestroy(m_view);
    ChatEditAddWhisperName(u"After");
    EXPECT_EQ(std::u16string(ChatEditNewestWhisperName()), u"During") << "off again";
    // The overlays went with the view: loading them again is allowed.
    UiIconLoadOverlays();
    // Gives back the overlays loaded by hand just above. Without this the next view's own load
    // would run into the assertion that they are not loaded yet.
    UiIconReleaseAll();
    // And the next view loads its own.
    MakeView();
    EXPECT_ASSERT_DEATH(UiIconLoadOverlays(), "!s_overlaysSkills");
    ChatEditReset();
}

// ---- show types ----------------------------------------------------------------------------------

TEST_F(GmViewTest, AChildHiddenByTheCinematicAndTheCustomisationStaysHiddenWhenTheCinematicEnds) {
    Join(false, false);
    MakeView();
    ASSERT_TRUE(Shown(13));
    ASSERT_TRUE(Shown(14));
    // Sets the customisation's bit before the cinematic begins, so child 13 has two reasons to be
    // hidden and child 14 has one. The end of the cinematic removes its own reason only.
    GmViewSetChildShown(m_view, 13, false, GM_SHOW_CUSTOMIZE);
    FrameBroadcastMessage(0x10000075, nullptr, nullptr); // a cinematic begins
    EXPECT_FALSE(Shown(13));
    EXPECT_FALSE(Shown(14));
    FrameBroadcastMessage(0x10000079, nullptr, nullptr); // and ends
    EXPECT_FALSE(Shown(13)) << "still hidden by the customisation";
    EXPECT_TRUE(Shown(14));
    // Comparing the whole byte also shows that the cinematic's bit is gone and that no other
    // reason was left behind.
    EXPECT_EQ(GmViewGetShowByte(13), 1u << GM_SHOW_CUSTOMIZE);
}

TEST_F(GmViewTest, AViewMadeInACinematicShowsNoHudAndNoLabelsUntilItEnds) {
    Join(false, false);
    MakeView(true);
    for (int32_t code : {11, 12, 13, 101, 111})
        EXPECT_FALSE(Shown(code)) << code;
    // The seam log is not reset between the two snapshots. A count of 0 here and of 1 later
    // therefore means that the labels were created by the cinematic's end, and just once.
    std::vector<std::string> before = SeamCalls();
    EXPECT_EQ(std::count(before.begin(), before.end(), "labelsCreate"), 0);
    FrameBroadcastMessage(0x10000079, nullptr, nullptr);
    for (int32_t code : {11, 12, 13, 101, 111})
        EXPECT_TRUE(Shown(code)) << code;
    const std::vector<std::string> after = SeamCalls();
    EXPECT_EQ(std::count(after.begin(), after.end(), "labelsCreate"), 1);
    EXPECT_EQ(GmViewGetState() & GM_VIEW_CINEMATIC_SETUP, 0u);
}

// The show bytes are kept by code whether or not a child exists, so the loops can run over the
// whole direct range. The world map hides codes 11 to 131 inclusive, and the cinematic hides 10
// and above. Code 10, the book window, is thus hidden by a cinematic but not by the world map.
TEST_F(GmViewTest, ShowTypeRangesOfTheCinematicAndTheWorldMap) {
    Join(false, false);
    MakeView();
    GmViewSetChildrenShown(m_view, GM_SHOW_WORLD_MAP, false);
    for (uint32_t code = 0; code < GM_CONTROL_DIRECTLY_MAPPED_TERM; ++code) {
        const bool inRange = code >= 11 && code <= 131;
        EXPECT_EQ((GmViewGetShowByte(code) >> GM_SHOW_WORLD_MAP) & 1, inRange ? 1 : 0) << code;
    }
    GmViewSetChildrenShown(m_view, GM_SHOW_CINEMATIC, false);
    for (uint32_t code = 0; code < GM_CONTROL_DIRECTLY_MAPPED_TERM; ++code)
        EXPECT_EQ((GmViewGetShowByte(code) >> GM_SHOW_CINEMATIC) & 1, code >= 10 ? 1 : 0) << code;
}

// Tries the first value past each limit. A player's view has 26 customisable entries, so 25 is the
// last valid index and 26 is fatal. A code range spans 0x01000000 values: offset 0xFFFFFF is the
// last one accepted and gives 0x4FFFFFF, so the party range begins at 0x4000000.
TEST_F(GmViewTest, CodesShowTypesAndListIndexesOutsideTheirRangesAreFatal) {
    Join(false, false);
    MakeView();
    EXPECT_ASSERT_DEATH(GmViewSetChildShown(m_view, GM_CONTROL_DIRECTLY_MAPPED_TERM, false, GM_SHOW_LOGIC),
                        "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    EXPECT_ASSERT_DEATH(GmViewSetChildShown(m_view, 12, false, GM_SHOW_TYPES), "showType < SHOW_TYPES");
    EXPECT_ASSERT_DEATH(GmViewApplyCustomize(m_view, 26), "customizeIndex < create.codeCount");
    EXPECT_ASSERT_DEATH(GmViewCheckCode(GM_CODE_PARTY, 0x1000000),
                        "code >= rangeBegin && code < rangeBegin + 0x01000000");
    EXPECT_EQ(GmViewCheckCode(GM_CODE_PARTY, 0xFFFFFF), 0x4FFFFFFu);
}

// ---- customisation ----------------------------------------------------------------------------------

TEST_F(GmViewTest, TheCustomisationQueryAndAPreferenceChangeReapplyTheMatchingEntry) {
    Join(false, false);
    MakeView();
    // The query is answered in place: the view fills the structure that the message points to. It
    // starts zeroed, so a view that did not answer would fail the checks on gameView and count.
    UiFloatingWindows answer = {};
    FrameBroadcastMessage(UI_MSG_QUERY_FLOATING_WINDOWS, &answer, nullptr);
    EXPECT_EQ(answer.gameView, m_view);
    ASSERT_EQ(answer.count, 26u);
    EXPECT_EQ(answer.childCodes[0], 11);
    EXPECT_EQ(answer.prefs[8], 29u);
    EXPECT_EQ(answer.flags[0], UI_FLOATING_NOT_LISTED);
    EXPECT_EQ(answer.flags[1], 0u);
    EXPECT_EQ(answer.firstFreeCode, 135);

    // Closing the chat's window preference hides it for the customisation; opening it
    // shows it again; the always-shown bundle stays whatever its preference says.
    PrefWindow window = {};
    // The stored window is read first because PrefSetWindow takes the whole structure; bit 0 is
    // the open flag, and the rest must go back unchanged. Window 4 belongs to child 12 and window
    // 3 to child 11, which stays visible even when its flag is cleared.
    PrefGetWindow(4, &window);
    window.flags &= ~1u;
    PrefSetWindow(4, &window);
    EXPECT_FALSE(Shown(12));
    window.flags |= 1u;
    PrefSetWindow(4, &window);
    EXPECT_TRUE(Shown(12));
    PrefGetWindow(3, &window);
    window.flags &= ~1u;
    PrefSetWindow(3, &window);
    EXPECT_TRUE(Shown(11));
}

// ---- sounds, the orbit state, the error text and preference changes ------------------------------------

std::vector<std::pair<std::u16string, uint32_t>> Played() {
    // Keeps the plays and leaves out other kinds of observed calls, in the order they happened,
    // each with its name and flags.
    std::vector<std::pair<std::u16string, uint32_t>> played;
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        if (SndObserverGet(i)->kind == SND_OBSERVED_PLAY)
            played.push_back({SndObserverGet(i)->name, SndObserverGet(i)->flags});
    return played;
}
// The sound observer records names and not file ids, so the expected ids have to be turned into
// paths before the two can be compared.
std::u16string FilePath(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return path;
}

TEST_F(GmViewTest, TheControlledCharactersOrbitStateAndLeavingPlayTheirSounds) {
    // The sound of the orbit's end is expected twice for a player, once from the message and once
    // when the view itself is destroyed. An observer hears none of the three.
    const struct {
        bool observer;
        std::vector<std::pair<std::u16string, uint32_t>> played; // orbit begin, end, the view's end
    } cases[] = {
        {false, {{FilePath(265625), 65}, {FilePath(265626), 65}, {FilePath(265626), 65}}},
        {true, {}},
    };
    for (const auto& c : cases) {
        Join(c.observer, false);
        MakeView();
        // Started after MakeView, so sounds played during setup are not counted.
        SndObserverStart();
        GmViewSeamCallsReset();
        // Auto-run runs through the orbit's start and ends with it.
        GmWalkSetPlayer(3);
        uint32_t handled = 0;
        GmWalkKeyDown(GM_WALK_KEY_AUTO_RUN, &handled);
        GmWalkUpdate(0.0f);
        GmWalkRecorder::Take();
        FrameBroadcastMessage(0x1000008b, nullptr, nullptr);
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_ORBIT), 1u);
        GmWalkUpdate(0.0f);
        // Beginning the orbit records nothing: auto-run is neither stopped nor started anew. The
        // stop arrives with the orbit's end.
        EXPECT_TRUE(GmWalkRecorder::Take().empty());
        FrameBroadcastMessage(0x1000008c, nullptr, nullptr);
        EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_ORBIT), 0u);
        GmWalkUpdate(0.0f);
        EXPECT_EQ(GmWalkRecorder::Take(), (std::vector<std::string>{"stop", "cam 4 0"}));
        EXPECT_TRUE(SeamCalls().empty());
        // Must come before Played is read, because the third expected sound is made while the view
        // goes away.
        FrameDestroy(m_view);
        EXPECT_EQ(Played(), c.played) << c.observer;
        SndObserverStop();
    }
}

// The server's book message (0x100000F2 {item, sound}) brings the book window as child 10
// on demand and hands it the message's payload as its open message (70).
TEST_F(GmViewTest, TheServersBookMessageMakesTheBookWindowChild10AndOpensTheBook) {
    using BkTestBooks::World;
    BkTestBooks::Table table;
    // Puts the sources back in its destructor, so this also happens when an ASSERT leaves the test
    // early. Being declared after the table, it is destroyed first, and the sources are restored
    // before the table they read goes out of scope.
    struct SourcesBack {
        ~SourcesBack() { BkSourcesReset(); }
    } back; // the item module's own again, whatever the test's end
    World::s_table = &table;
    World::Install();
    World::s_items = {{5, {13, 0}}, {6, {14, 0}}};
    Join(false, true);
    MakeView();
    EXPECT_FALSE(Child(GM_CONTROL_BOOK));
    // The payload is a local array, so the view has to take what it needs while the broadcast
    // runs. A sound of 0 is used for the later messages, where the sound is not under test.
    auto open = [](uint32_t item, uint32_t sound) {
        const uint32_t payload[2] = {item, sound};
        FrameBroadcastMessage(UI_MSG_ITEM_310, (void*)payload, nullptr);
    };
    open(5, 332001);
    const uint32_t book = Child(GM_CONTROL_BOOK);
    ASSERT_TRUE(book);
    EXPECT_TRUE(FrameHasClass(book, BkMainProc));
    EXPECT_EQ(FrameTestStyles(book, 0x20), 0x20u);
    ASSERT_TRUE(BkContextGet());
    EXPECT_EQ(BkContextGet()->itemId, 5u) << "the window opened the message's item";
    EXPECT_EQ(World::s_calls, std::vector<std::string>{"agentSound 77 " + BkTestBooks::PathOf(332001) + " 4"});
    // Walks through the window's toggle: another item reuses the open window, the same item again
    // closes it, and the next message creates it anew.
    open(6, 0);
    EXPECT_EQ(Child(GM_CONTROL_BOOK), book) << "another book opens in the same window";
    EXPECT_EQ(BkContextGet()->itemId, 6u);
    open(6, 0);
    EXPECT_FALSE(Child(GM_CONTROL_BOOK)) << "the open book again closes the window";
    open(5, 0);
    ASSERT_TRUE(Child(GM_CONTROL_BOOK)) << "and the next message makes it again";
    EXPECT_EQ(BkContextGet()->itemId, 5u);
    // Destroyed here and not left to TearDown, since the book window would otherwise outlive the
    // table and the test sources that end with this function.
    FrameDestroy(m_view);
}

TEST_F(GmViewTest, AChatLineOfKind7ReplacesTheErrorTextWhichFadesAfterItsTime) {
    Join(false, false);
    MakeView();
    const std::u16string coded(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, u"Out of range")}));
    // Mirrors the message's payload, a kind followed by a pointer to coded text. Kind 3 must leave
    // the error text alone, and kind 7 creates it.
    const struct {
        uint32_t kind;
        const char16_t* text;
    } other = {3, coded.c_str()}, error = {7, coded.c_str()};
    FrameBroadcastMessage(0x1000007e, &other, nullptr);
    EXPECT_FALSE(Child(GM_CONTROL_ERROR_TEXT));
    FrameBroadcastMessage(0x1000007e, &error, nullptr);
    const uint32_t first = Child(GM_CONTROL_ERROR_TEXT);
    ASSERT_TRUE(first);
    EXPECT_TRUE(FrameHasClass(first, CtlTextProc));
    FrameBroadcastMessage(0x1000007e, &error, nullptr);
    const uint32_t second = Child(GM_CONTROL_ERROR_TEXT);
    EXPECT_NE(second, first);
    EXPECT_FALSE(FrameIsValid(first)) << "replaced";
    // Three ticks of 400 make 1200 ms, still inside the 1.5 s during which the text is shown
    // whole. The three ticks after that reach 2400 ms, past that time, so the opacity must have
    // begun to fall.
    for (int i = 0; i < 3; ++i) {
        Tick(400);
        Render();
        EXPECT_EQ(FrameGetOpacity(second), 1.0f) << "shown whole for 1.5 s";
    }
    for (int i = 0; i < 3; ++i) {
        Tick(400);
        Render();
    }
    Pass(0.75f);
    EXPECT_LT(FrameGetOpacity(second), 1.0f) << "then fading";
}

TEST_F(GmViewTest, TheErrorTextIsRedInTextStyle8) {
    Join(false, false);
    MakeView();
    const std::u16string coded(TextMakeCodedParams(8, {TextParamText(PARAM_STR1, u"Out of range")}));
    const struct {
        uint32_t kind;
        const char16_t* text;
    } error = {7, coded.c_str()};
    FrameBroadcastMessage(0x1000007e, &error, nullptr);
    const uint32_t text = Child(GM_CONTROL_ERROR_TEXT);
    ASSERT_TRUE(text);
    // Starts at 0 so that a text control which did not answer the message would fail the
    // comparison. The expected value reads as alpha FF, red FC, green 42 and blue 3B.
    uint32_t colour = 0;
    FrameSendMessage(text, 71, nullptr, &colour); // the text control's colour
    EXPECT_EQ(colour, 0xFFFC423Bu) << std::hex << colour;
    EXPECT_EQ(FrameGetTextStyle(text), 8);
}

// The two click preferences work in reverse: 0 sets the bit and 1 clears it, so both are stored as
// 1 to start with clear bits. The label preferences set their bits at 1. The rows build on one
// another: after the last, 89 is off and 90 is still on, which leaves the all-labels mask of an
// outpost, 0x2000001.
TEST_F(GmViewTest, PreferenceChangesFollowTheStateWordsClickAndLabelBits) {
    Join(false, true);
    PrefStoreFlag(21, 1, false);
    PrefStoreFlag(23, 1, false);
    MakeView();
    EXPECT_EQ(GmViewGetState() & (GM_VIEW_CLICK_SELECTS_ONLY | GM_VIEW_NO_CLICK_MOVE), 0u);
    const struct {
        unsigned pref;
        uint32_t value;
        uint32_t bit;
        bool set;
    } cases[] = {
        {21, 0, GM_VIEW_CLICK_SELECTS_ONLY, true}, {21, 1, GM_VIEW_CLICK_SELECTS_ONLY, false},
        {23, 0, GM_VIEW_NO_CLICK_MOVE, true},      {23, 1, GM_VIEW_NO_CLICK_MOVE, false},
        {89, 1, GM_VIEW_LABELS_NEAR, true},        {90, 1, GM_VIEW_LABELS_ALL, true},
        {89, 0, GM_VIEW_LABELS_NEAR, false},
    };
    for (const auto& c : cases) {
        PrefSetFlag(c.pref, c.value);
        EXPECT_EQ((GmViewGetState() & c.bit) != 0, c.set) << c.pref << " " << c.value;
    }
    EXPECT_EQ(AvSetLabelMask(0x2000001), 0u) << "the outpost's mask of all labels alone";
}

// ---- the promotion popup ----------------------------------------------------------------------------------

TEST_F(GmViewTest, APromotionPopupReplacesTheLastWithTheHintBoxAndItsPlaceByKind) {
    Join(false, false);
    MakeView();
    const uint32_t record[4] = {1, 2, 3, 4};
    // The three messages use the same popup code, so each must remove the one before it. The first
    // kind carries style bit 0x10 in addition to the 0x320 that all three have.
    const struct {
        uint32_t msg;
        uint32_t styles;
    } cases[] = {{0x10000144, 0x330}, {0x10000145, 0x320}, {0x10000146, 0x320}};
    uint32_t previous = 0;
    for (const auto& c : cases) {
        FrameBroadcastMessage(c.msg, record, nullptr);
        const uint32_t popup = Child(GM_CONTROL_PROMOTION);
        ASSERT_TRUE(popup);
        EXPECT_NE(popup, previous);
        // The test on previous skips the first round, where there is nothing to replace yet.
        EXPECT_FALSE(previous && FrameIsValid(previous)) << "the last one goes";
        EXPECT_EQ(FrameTestStyles(popup, 0xFFFFFFFF) & 0x330, c.styles);
        EXPECT_TRUE(FrameHasClass(popup, UiCtlHintProc));
        previous = popup;
    }
}

// ---- the party window ----------------------------------------------------------------------------------

TEST_F(GmViewTest, APlayersPartyWindowComesAndGoesOutsideOutpostsOnlyWithAParty) {
    // Two toggles in a row, outside and inside an outpost. Outside, the first opens the window if
    // the player has a party and the second removes it; with party 0 neither opens one. In the
    // outpost no window exists, so there is nothing to raise and none is made.
    const struct {
        bool outpost;
        uint32_t party;
        bool afterFirst, afterSecond;
    } cases[] = {
        {false, 5, true, false},
        {false, 0, false, false},
        {true, 5, false, false}, // in an outpost the toggle only raises an existing window
    };
    for (const auto& c : cases) {
        // Static because the source is a lambda without captures. It is assigned anew for each
        // row, since a static's initializer would run only once.
        static uint32_t s_party;
        s_party = c.party;
        s_sources.ownParty = [] { return s_party; };
        Join(false, c.outpost);
        MakeView();
        GmViewToggleParty(m_view);
        EXPECT_EQ(Child(GM_CONTROL_PARTY_MAIN) != 0, c.afterFirst) << c.outpost << c.party;
        GmViewToggleParty(m_view);
        EXPECT_EQ(Child(GM_CONTROL_PARTY_MAIN) != 0, c.afterSecond) << c.outpost << c.party;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewTest, AnObserversToggleHidesAndShowsThePartyWindowWithTheSpawnedFramesAndRemembersIt) {
    Join(true, false);
    PrefStoreFlag(36, 1, false);
    MakeView();
    GmViewShowParty(m_view, true);
    // Placed by the test under the code of the spawned frames. It has to follow the party window
    // into hiding and back, while preference 36 keeps the observer's choice as 0 or 1.
    const uint32_t spawned =
        FrameCreate(m_view, 0, GM_CONTROL_PARTY_SPAWNED, GmPlaceholderFrames::Proc, nullptr, nullptr);
    ASSERT_TRUE(Shown(GM_CONTROL_PARTY_MAIN));
    GmViewToggleParty(m_view);
    EXPECT_FALSE(Shown(GM_CONTROL_PARTY_MAIN));
    EXPECT_FALSE(FrameIsShown(spawned));
    EXPECT_EQ(PrefGetFlag(36), 0u);
    GmViewToggleParty(m_view);
    EXPECT_TRUE(Shown(GM_CONTROL_PARTY_MAIN));
    EXPECT_TRUE(FrameIsShown(spawned));
    EXPECT_EQ(PrefGetFlag(36), 1u);

    // Without spawned frames a shown toggle makes sure the window exists.
    FrameDestroy(spawned);
    GmViewShowParty(m_view, false);
    GmViewToggleParty(m_view);
    GmViewToggleParty(m_view);
    EXPECT_TRUE(Shown(GM_CONTROL_PARTY_MAIN));
}

TEST_F(GmViewTest, APartyStateChangeHidesThePartyWindowInOutpostsOfMissionsThatAskForIt) {
    static uint32_t s_party = 5;
    s_sources.ownParty = [] { return s_party; };
    // Word 1 hides the window only when both conditions hold, an outpost and mission flag 0x80000.
    // Word 0 must leave it visible in the two other rows too, where it was not hidden before.
    const struct {
        bool outpost;
        uint32_t missionFlags;
        bool hiddenByWord1;
    } cases[] = {{true, 0x80000, true}, {true, 0, false}, {false, 0x80000, false}};
    for (const auto& c : cases) {
        Join(false, c.outpost);
        s_rows[MissionCliGetMissionId()].flags = c.missionFlags;
        MakeView();
        GmViewShowParty(m_view, true);
        const uint32_t one = 1, zero = 0;
        FrameBroadcastMessage(0x1000012e, &one, nullptr);
        EXPECT_EQ(Shown(GM_CONTROL_PARTY_MAIN), !c.hiddenByWord1) << c.outpost << c.missionFlags;
        FrameBroadcastMessage(0x1000012e, &zero, nullptr);
        EXPECT_TRUE(Shown(GM_CONTROL_PARTY_MAIN));
        FrameDestroy(m_view);
    }
}

// ---- the world map -----------------------------------------------------------------------------------

TEST_F(GmViewTest, TheWorldMapHidesTheHudOnceOpenAndAToggleWhileFadingInClosesIt) {
    // The world map keeps its phase in its user value: 0 while opening, 2 when open and 1 while
    // closing. The HUD is hidden only on reaching 2 and comes back as soon as closing starts,
    // before the fade is over.
    Join(false, false);
    MakeView();
    GmViewToggleWorldMap(m_view);
    const uint32_t worldMap = Child(GM_CONTROL_WORLD_MAP);
    ASSERT_TRUE(worldMap);
    EXPECT_EQ(FrameGetUserValue(worldMap), 0u) << "opening";
    for (int i = 0; i < 4; ++i) {
        Tick(100);
        Render();
    }
    EXPECT_EQ(FrameGetUserValue(worldMap), 2u) << "open";
    EXPECT_TRUE(GmViewGetState() & GM_VIEW_WORLD_MAP_SHOWN);
    EXPECT_FALSE(Shown(12));
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserValue(worldMap), 1u) << "closing";
    EXPECT_TRUE(Shown(12));
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_WORLD_MAP_SHOWN);

    // Opened again, and toggled while it still fades in: timer 1 never completes it.
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserValue(Child(GM_CONTROL_WORLD_MAP)), 0u);
    // A single tick of 100 leaves the map still fading in, where the first half of the test needed
    // up to four to see it open. The toggle now has to cancel the opening.
    Tick(100);
    Render();
    GmViewToggleWorldMap(m_view);
    // Runs 500 ms on, longer than the 400 in which the first map opened. If the opening had not
    // been cancelled, it would have finished by now and hidden the HUD.
    for (int i = 0; i < 5; ++i) {
        Tick(100);
        Render();
    }
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_WORLD_MAP_SHOWN);
    EXPECT_TRUE(Shown(12)) << "the HUD stays visible";
    EXPECT_EQ(GmViewGetShowByte(12), 0u);
    // The map may or may not have finished closing by this time, so both are accepted; if it still
    // exists, it must be in the closing phase.
    if (const uint32_t map = Child(GM_CONTROL_WORLD_MAP)) {
        EXPECT_EQ(FrameGetUserValue(map), 1u);
    }
}

// ---- party marks -------------------------------------------------------------------------------------

struct MarkWorld {
    static inline std::map<uint32_t, uint32_t> agents;                       // player -> agent
    static inline std::map<uint32_t, std::pair<uint32_t, uint32_t>> records; // player -> party record
};

TEST_F(GmViewTest, PartyMarksForOtherPlayersInOutpostsOfMissionsThatShowThem) {
    // Player 3 is the own player, and players 4 and 5 have valid records with different second
    // words. Player 7's record names player 8, which makes it a mismatch.
    MarkWorld::agents = {{3, 30}, {4, 40}, {5, 50}, {6, 0x01000000}, {7, 70}};
    MarkWorld::records = {{3, {3, 1}}, {4, {4, 1}}, {5, {5, 2}}, {7, {8, 2}}};
    s_sources.playerAgent = [](uint32_t player) -> uint32_t {
        auto it = MarkWorld::agents.find(player);
        return it == MarkWorld::agents.end() ? 0 : it->second;
    };
    s_sources.agentExists = [](uint32_t agent) { return agent != 0; };
    s_sources.ownPlayer = [] { return 3u; };
    s_sources.partyRecord = [](uint32_t player, uint32_t words[2]) {
        auto it = MarkWorld::records.find(player);
        if (it == MarkWorld::records.end())
            return false;
        words[0] = it->second.first;
        words[1] = it->second.second;
        return true;
    };
    // OUTPOST is the case in which marks are shown. The other values change one condition each, so
    // a row that fails points to the condition concerned.
    enum Where { OUTPOST, EXPLORABLE, WORLD_1, TYPE_19, TYPE_13, FLAG_10, FLAG_80000 };
    // The mark's record is the player, the second word of its party record, and a colour chosen by
    // that word: 1 gives 0xFFFFFFFF and 2 gives 0xFF00FFFF.
    const struct {
        Where where;
        uint32_t player;
        std::vector<uint32_t> record; // the mark's create record; empty: no mark
    } cases[] = {
        {OUTPOST, 4, {4, 1, 0xFFFFFFFF}},
        {OUTPOST, 5, {5, 2, 0xFF00FFFF}},
        {OUTPOST, 3, {}},
        {OUTPOST, 7, {}}, // the record names another player
        {EXPLORABLE, 4, {}},
        {WORLD_1, 4, {}},
        {TYPE_19, 4, {}},
        {TYPE_13, 4, {}},
        {FLAG_10, 4, {}},
        {FLAG_80000, 4, {}},
    };
    for (const auto& c : cases) {
        Join(false, c.where != EXPLORABLE);
        ConstMissionClientData& row = s_rows[MissionCliGetMissionId()];
        // Cleared because several rows share the same mission id, and a type or flag from an
        // earlier row would otherwise still be set.
        row = ConstMissionClientData{};
        row.mapType = c.where == WORLD_1 ? 1 : 0;
        row.type = c.where == TYPE_19 ? 19 : c.where == TYPE_13 ? 13 : 0;
        row.flags = c.where == FLAG_10 ? 0x10 : c.where == FLAG_80000 ? 0x80000 : 0;
        MakeView();
        // An old mark of the agent goes first, whatever follows.
        const uint32_t agent = MarkWorld::agents[c.player];
        // Marks are coded by agent and not by player: player 4 has agent 40, so its mark is
        // 0x4000000 + 40 = 0x4000028.
        const int32_t code = (int32_t)(GM_CODE_PARTY + agent);
        const uint32_t old = FrameCreate(m_view, 0, code, GmPlaceholderFrames::Proc, nullptr, nullptr);
        // Tells the placeholders to keep three words of the create parameter. It is set after the
        // old mark was made without one, so the words checked below are those of the new mark, and
        // it goes back to 0 at the end of the round.
        GmPlaceholderFrames::s_createWords = 3;
        FrameBroadcastMessage(0x10000048, &c.player, nullptr);
        const GmPlaceholderChild* mark = GmPlaceholderFrames::FindCode(code);
        if (c.where != OUTPOST) {
            EXPECT_EQ(Child(code), old) << c.where << ": nothing happens, the old mark stays";
        } else if (c.record.empty()) {
            EXPECT_FALSE(Child(code)) << c.player << ": the old mark goes, no new one";
        } else {
            ASSERT_TRUE(mark) << c.player;
            EXPECT_NE(mark->frame, old);
            EXPECT_EQ(mark->createWords, c.record);
            EXPECT_EQ(FrameTestStyles(mark->frame, 0x100), 0x100u);
        }
        FrameDestroy(m_view);
        GmPlaceholderFrames::s_createWords = 0;
    }
}

// Setup marks the players of the agents the views hold (the filter of players or of
// observers), except the own player and players outside a party; where marks are not
// shown, none.
// The filters the setup's collections asked for.
std::vector<uint32_t> s_collectFilters;

TEST_F(GmViewTest, SetupMarksThePlayersOfTheCollectedAgents) {
    s_sources.collectAgents = [](uint32_t filter, TArray<uint32_t>* agents) {
        s_collectFilters.push_back(filter);
        for (uint32_t agent : {30u, 40u, 41u, 50u, 60u})
            ArrayAdd(agents, agent);
    };
    // Agents 30, 40 and 50 are players 3 (the own one), 4 and 5; 41 is no player's; 60
    // is player 6's, who is in no party.
    s_sources.agentPlayer = [](uint32_t agent) -> uint32_t { return agent % 10 ? 0 : agent / 10; };
    s_sources.playerAgent = [](uint32_t player) -> uint32_t { return player * 10; };
    s_sources.agentExists = [](uint32_t agent) { return agent != 0; };
    s_sources.ownPlayer = [] { return 3u; };
    s_sources.partyRecord = [](uint32_t player, uint32_t words[2]) {
        if (player == 6)
            return false;
        words[0] = player;
        words[1] = player == 4 ? 1 : 2;
        return true;
    };
    // The filter is what the view asks the collection for: 0x2000100 as a player and 0x100 as an
    // observer. A 0 here means that no collection is expected at all. Of the five agents, 30 is
    // dropped as the own player's, 41 has no player and 60 has no party, leaving 40 and 50.
    const struct {
        bool observer, outpost;
        uint32_t filter;
        std::vector<int32_t> marked; // agents with a mark, in order of creation
    } cases[] = {
        {false, true, 0x2000100, {40, 50}},
        {true, true, 0x100, {40, 50}},
        {false, false, 0, {}}, // an explorable map shows none and collects nothing
    };
    for (const auto& c : cases) {
        Join(c.observer, c.outpost);
        // The list is shared by all rows, so the previous row's filter has to go before the next
        // view is made.
        s_collectFilters.clear();
        GmPlaceholderFrames::Reset();
        GmPlaceholderFrames::s_createWords = 3;
        MakeView();
        EXPECT_EQ(s_collectFilters, c.filter ? std::vector<uint32_t>{c.filter} : std::vector<uint32_t>{});
        std::vector<int32_t> marked;
        // HUD children are recorded in the same list. Their codes lie below GM_CODE_PARTY, which
        // is how the marks are told apart, and subtracting it gives back the agent.
        for (const GmPlaceholderChild& child : GmPlaceholderFrames::s_children)
            if (child.code >= (int32_t)GM_CODE_PARTY) {
                marked.push_back(child.code - (int32_t)GM_CODE_PARTY);
                EXPECT_EQ(child.createWords[2], child.createWords[1] == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu);
            }
        EXPECT_EQ(marked, c.marked) << c.observer << c.outpost;
        FrameDestroy(m_view);
        GmPlaceholderFrames::s_createWords = 0;
    }
}

// The message carries an agent, while a mark needs a player. The view first asks for the agent's
// player and then marks that player as usual: agent 40 leads to player 4, whose agent is 40 again.
// Agent 41 leads to player 0, which ends the matter without a mark.
TEST_F(GmViewTest, ACharacterAgentOfAPlayerAsksForItsPlayersMark) {
    s_sources.playerAgent = [](uint32_t player) -> uint32_t { return player == 4 ? 40 : 0; };
    s_sources.agentPlayer = [](uint32_t agent) -> uint32_t { return agent == 40 ? 4 : 0; };
    s_sources.agentExists = [](uint32_t agent) { return agent != 0; };
    s_sources.ownPlayer = [] { return 3u; };
    s_sources.partyRecord = [](uint32_t player, uint32_t words[2]) {
        words[0] = player;
        words[1] = 2;
        return true;
    };
    Join(false, true);
    MakeView();
    GmPlaceholderFrames::s_createWords = 3;
    const uint32_t monster = 41, character = 40;
    FrameBroadcastMessage(0x10000007, &monster, nullptr); // no player's: nothing
    EXPECT_FALSE(GmPlaceholderFrames::FindCode((int32_t)(GM_CODE_PARTY + 41)));
    FrameBroadcastMessage(0x10000007, &character, nullptr);
    const GmPlaceholderChild* mark = GmPlaceholderFrames::FindCode((int32_t)(GM_CODE_PARTY + 40));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->createWords, (std::vector<uint32_t>{4, 2, 0xFF00FFFF}));
    GmPlaceholderFrames::s_createWords = 0;
}

TEST_F(GmViewTest, APartyMarkForAnAgentIdBeyondTheCodeRangeIsLoggedAndNotMade) {
    // 0x01000000 is the first offset past the range of party codes, printed as 16777216 in the log
    // line. GmViewCheckCode treats such an offset as fatal, so the view has to turn the agent away
    // before it builds a code from it.
    s_sources.playerAgent = [](uint32_t) -> uint32_t { return 0x01000000; };
    s_sources.agentExists = [](uint32_t) { return true; };
    Join(false, true);
    MakeView();
    LogCapture log;
    const uint32_t player = 6;
    FrameBroadcastMessage(0x10000048, &player, nullptr);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |=
            line.find("GmView: party mark of player 6: agent 16777216 is outside the code range") != std::string::npos;
    EXPECT_TRUE(logged);
    // That code would be 0x5000000, just past the last party code of 0x4FFFFFF, so a mark made
    // regardless would be found here.
    EXPECT_FALSE(Child((int32_t)(GM_CODE_PARTY + 0x01000000)));
}

} // namespace GmViewTestLocal
