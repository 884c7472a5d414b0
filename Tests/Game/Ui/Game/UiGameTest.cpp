// The Game frame over a mission client of the test's own, with placeholder children that
// record what reaches them: the UI state table (the store before the game view, a game
// view being destroyed, no Game frame), the loading screen and the map load, the
// download-mode hand-over on the second tick, leaving the game, travel over the
// connection states and kinds, the map-request results, lost connections, the child
// notifications, login, and the cases where the servers send a message twice or a value
// out of range.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Base/Services/Url.h"
#include "Game/Download/Download.h"
#include "Game/Friend/Friend.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Param/Param.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/Controls/GmCtlSkIconCache.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiLocal.h"
#include "Game/Ui/UiPregame.h"

#include <map>
#include <string>
#include <vector>

namespace UiGameTestLocal {

using namespace MissionCliTestSupportLocal;

// One line per event, built from the child's numeric code: "+5" when child 5 is created, "-5" when
// it is destroyed, "5<83" when it gets message 83. The placeholders share this one list, so the
// order of lines across different children can be compared too.
std::vector<std::string> s_trace;     // child creations, destructions and messages
// Each broadcast as text. The two messages that carry a pair of words read like "0x10000050 {1,
// 0}", the others show the id alone. The expected lists in the tests compare these strings
// exactly, so a change of format in ListenProc has to be carried into them.
std::vector<std::string> s_broadcast; // the Game frame's broadcasts
uint32_t s_pregameState = UI_STATE_PREGAME_CHAR_SELECT;
// Both start at 0 in SetUp. LostConnections sets one at a time: with s_answerB at 1 the creation
// child survives the disconnect and no error is shown, with s_answerA at 1 it goes and a
// connection error comes up.
uint32_t s_answerA, s_answerB; // character creation's answers to 0x10000167 and 0x10000168
// The three words a loading screen was created with. They are copied when it is created, so a test
// can compare them after the broadcast that supplied them has returned.
uint32_t s_loadingRecord[3];
// Runs inside a child's destroy message, while that frame still exists. A test may bind its own
// locals by reference here, so it has to be cleared before those locals go out of scope.
std::function<void(uint32_t)> s_onDestroy;

// Every placeholder child: records its creation (with its create words where the Part
// gives them), its messages from 70 on and its destruction; the pre-game placeholder
// answers 78 with the scripted state, character creation answers its two queries.
int32_t ChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A header without a frame id is answered with 0 before anything else, because the code looked
    // up next belongs to a frame.
    if (!hdr->frameId)
        return 0;
    // One procedure serves every kind of child, and the code given at creation is what tells them
    // apart, both here and in the trace.
    const int32_t code = FrameGetCode(hdr->frameId);
    const std::string name = std::to_string(code);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            s_trace.push_back("+" + name);
            // The create message leads with the pointer its creator passed, which is followed to
            // the three words. MakeChild passes null, and then the record keeps its earlier
            // content.
            if (code == UI_GAME_CHILD_LOADING && msg && *(void**)msg)
                memcpy(s_loadingRecord, *(void**)msg, sizeof(s_loadingRecord));
            if (code == UI_GAME_CHILD_CHARACTER_CREATION) {
                // This is the one placeholder that subscribes to the two queries, so they find an
                // answer only while a creation child exists. Without one the sender's result stays
                // as it was.
                FrameSubscribe(hdr->frameId, UI_MSG_CHAR_CREATE_QUERY_A);
                FrameSubscribe(hdr->frameId, UI_MSG_CHAR_CREATE_QUERY_B);
            }
            break;
        case FRAME_MSG_DESTROY:
            s_trace.push_back("-" + name);
            // The line is traced before the hook runs, so whatever the hook causes appears after
            // the destruction that set it off.
            if (s_onDestroy)
                s_onDestroy((uint32_t)code);
            break;
        // The answer is written through result without a test, so whoever sends either query must
        // supply a place for it.
        case UI_MSG_CHAR_CREATE_QUERY_A:
            *(uint32_t*)result = s_answerA;
            return 1;
        case UI_MSG_CHAR_CREATE_QUERY_B:
            *(uint32_t*)result = s_answerB;
            return 1;
        default:
            // The range runs from FRAME_MSG_EX to just below 0x10000000, where the broadcast ids
            // begin. Messages inside it are traced and end here with 1, while those outside it go
            // on to the default procedure below. Reading the UI state can itself leave a "5<78"
            // line, so a test that compares the whole trace should clear it after such a read.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
                s_trace.push_back(name + "<" + std::to_string(hdr->msgId));
                if (hdr->msgId == 78 && result)
                    *(uint32_t*)result = s_pregameState;
                return 1;
            }
            break;
    }
    // Creation and destruction reach this line too after being recorded, so the frame system's
    // default handling of a child still takes place.
    return FrameDefProc(hdr, msg, result);
}

// Records the broadcasts with their first words.
int32_t ListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Ids below 0x10000000 are the frame's own life-cycle messages and go to the default
    // procedure. The rest are the ids SetUp subscribed this frame to.
    if (hdr->frameId && hdr->msgId >= 0x10000000) {
        char text[64];
        const uint32_t* w = (const uint32_t*)msg;
        // Only these two ids have their payload read, because both carry two words. The tests
        // broadcast other messages with a null payload, so an id added here must be one that has
        // words to read.
        if (hdr->msgId == UI_MSG_GAME_SESSION || hdr->msgId == UI_MSG_LEAVE_GAME)
            snprintf(text, sizeof(text), "%#x {%u, %u}", hdr->msgId, w[0], w[1]);
        else
            snprintf(text, sizeof(text), "%#x", hdr->msgId);
        s_broadcast.push_back(text);
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Records the party client sent, in order. The first four bytes are the record's id and stay part
// of the bytes, so Word(1) is the first field after the id. With a 16-byte key at bytes 4 to 19,
// the next field is Word(5), at byte 20.
std::vector<SentRecord> s_partySent;

// A login reply as the login frame hands it on: the account name at 4, the account key
// at 220 and the chapter and feature bits at 256.
std::vector<uint8_t> LoginReply(const char16_t* account, uint32_t bits) {
    // Everything starts at zero, so a name shorter than its field is followed by zeros and needs
    // no terminator written. A longer one is cut at the field's length.
    std::vector<uint8_t> r(UI_GAME_LOGIN_BYTES, 0);
    for (unsigned i = 0; account[i] && i < UI_GAME_LOGIN_ACCOUNT_NAME_CHARS; ++i)
        StoreLe16(r.data() + UI_GAME_LOGIN_ACCOUNT_NAME + 2 * i, account[i]);
    r[UI_GAME_LOGIN_ACCOUNT_KEY] = 1;
    // The argument goes 8 bytes into the bits field, its third word, and the other words stay 0.
    // Passing 0 therefore leaves all of them clear, the condition under which a login asks for
    // account editing. Passing 5 or 1 sets one word and avoids that screen.
    StoreLe32(r.data() + UI_GAME_LOGIN_ACCOUNT_BITS + 8, bits);
    return r;
}

// The character the mission client is set to in every test. A reconnect record has to name the
// same 16 bytes to be found for it.
const uint8_t kCharacter[16] = {0xC1, 0xC2, 0xC3, 0xC4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Sets up a Game frame whose child screens are all ChildProc, next to a listener frame that
// records what the Game frame broadcasts. Tests drive it from three sides: by broadcasts, by
// notifications from a child, and by direct calls such as UiGameRequestTravel. The outcome is read
// from the children that exist, the two text lists, the seam calls and the records sent. Because
// the lists and the Game frame's state are global, SetUp resets them before the frame is made.
class UiGameTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so it is checked here
        // before building on a mission client that may not exist.
        if (HasFatalFailure())
            return;
        s_trace.clear();
        s_broadcast.clear();
        s_partySent.clear();
        s_pregameState = UI_STATE_PREGAME_CHAR_SELECT;
        s_answerA = s_answerB = 0;
        s_onDestroy = nullptr;
        memset(s_loadingRecord, 0, sizeof(s_loadingRecord));
        DownloadResetForTests();
        UiErrorShownReset();
        UiGameSeamCallsReset();
        UiGameSeamsReset();
        UiGameSummaryForget();
        UiGameSeams* seams = UiGameGetSeams();
        // The procedures have to be replaced before the Game frame is created, since creating it
        // already makes the pre-game screen. This must also follow UiGameSeamsReset, which would
        // undo it.
        for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                             &seams->charCreateProc, &seams->storeProc, &seams->pregameProc, &seams->gameViewProc,
                             &seams->skillTextOfferProc, &seams->netCancelProc, &seams->reconnectProc})
            *p = ChildProc;
        // The observer copies the record while it is being sent, so a test can look at it after
        // the call that sent it has returned.
        PartyCliSetSendObserver([](uint32_t bytes, const void* record) {
            SentRecord sent;
            memcpy(&sent.id, record, 4);
            sent.bytes.assign((const uint8_t*)record, (const uint8_t*)record + bytes);
            s_partySent.push_back(sent);
        });
        // The listener is made and subscribed before the Game frame, so no broadcast is missed.
        // What the Game frame sends while being created is dropped by the second clear below.
        m_listen = FrameCreate(0, 0, 0, ListenProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_GAME_SESSION, UI_MSG_TRAVEL_CANCELLED, UI_MSG_LEAVE_GAME, UI_MSG_PREGAME_CREATED})
            FrameSubscribe(m_listen, id);
        MissionCliSetCharacterId(kCharacter);
        UiContextCreate();
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid); // logins store the territory
        // The Game frame comes last because its creation uses what was prepared above: the UI
        // context, the child procedures and the character id.
        m_game = FrameCreate(0, 0, 2, UiGameProc, nullptr, nullptr);
        // Creating the Game frame has already traced its first screen. Clearing again lets each
        // test start from empty lists with the login screen up.
        s_trace.clear();
        s_broadcast.clear();
    }
    void TearDown() override {
        // Cleared before the frame is destroyed. Destroying the Game frame destroys its children,
        // and their destroy messages would otherwise call a hook bound to locals of a test that
        // has ended.
        s_onDestroy = nullptr;
        // A test may have destroyed the Game frame itself, in which case m_game is 0 or no longer
        // valid. The frame goes before the seams and the UI context are reset, because its
        // children still run through them while it is being destroyed.
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        PartyCliSetSendObserver(nullptr);
        UiGameSeamsReset();
        UiContextDestroy();
        InstallResetForTests();
        MissionCliTest::TearDown();
    }
    // Gives 0 when the Game frame has no child with that code, which is why the tests use the
    // result as a truth value as well as an id.
    uint32_t Child(int32_t code) const { return FrameGetChild(m_game, code); }
    // Puts a placeholder under the Game frame without going through the Game frame's own way of
    // opening a screen, so no flags, download mode or disabled screens come with it.
    uint32_t MakeChild(int32_t code) { return FrameCreate(m_game, 0, code, ChildProc, nullptr, nullptr); }
    static void Broadcast(uint32_t id, const void* payload = nullptr, void* result = nullptr) {
        FrameBroadcastMessage(id, payload, result);
    }
    // Sends a notification as if the child with this code had raised it. If there is no such child
    // one is made first, which adds a "+code" line to the trace and leaves the child standing
    // unless the notification removes it.
    void Notify(int32_t code, uint32_t id, void* data = nullptr) {
        const uint32_t child = Child(code) ? Child(code) : MakeChild(code);
        FrameNotifyParent(child, id, data, nullptr);
    }
    // The seam calls since the last reset, in order and as text with their argument, for example
    // "storeSetOpen 0".
    static std::vector<std::string> Seams() {
        std::vector<std::string> out;
        for (unsigned i = 0; i < UiGameSeamCallCount(); ++i)
            out.push_back(UiGameSeamCallGet(i));
        return out;
    }
    // The whole text has to match, argument included: "modelTexLoadHold 1" is not found by
    // "modelTexLoadHold".
    static bool SeamCalled(const char* call) {
        for (const std::string& s : Seams())
            if (s == call)
                return true;
        return false;
    }
    // Walks the codes upwards, so the result is sorted by code and not by creation. Expected lists
    // in the tests must be written in that order or they fail with the right children present.
    std::vector<int32_t> Children() const {
        std::vector<int32_t> out;
        for (int32_t code = 0; code < UI_GAME_CHILDREN; ++code)
            if (Child(code))
                out.push_back(code);
        return out;
    }
    static DownloadTestState Downloader() {
        DownloadTestState state = {};
        DownloadGetTestState(&state);
        return state;
    }
    // Writes a fresh reconnect record for the character, as the mission client keeps it.
    void WriteReconnectRecord(const uint8_t character[16], const std::vector<uint8_t>& address) {
        // The image is 73 bytes: 69 bytes of content and a CRC over them. Bytes 41 to 48, between
        // the address and the character, stay 0.
        std::vector<uint8_t> image(73, 0);
        image[0] = 1;
        StoreLe32(image.data() + 1, RtlGetBuildId());
        StoreLe32(image.data() + 5, 0x1234);
        StoreLe32(image.data() + 9, MissionOfMapType(2));
        StoreLe32(image.data() + 13, 1);
        // Copies exactly 24 bytes, so the address passed in must be at least that long.
        memcpy(image.data() + 17, address.data(), 24);
        memcpy(image.data() + 49, character, 16);
        // The current minute makes the record a fresh one. The time and every other field must be
        // in place before the next line, because the CRC covers bytes 0 to 68.
        StoreLe32(image.data() + 65, TimeGetMinutes());
        StoreLe32(image.data() + 69, CrcCompute(0, image.data(), 69));
        ArchivePut(11, image);
        // Proves that the mission client accepts the image, so a change in the record's layout
        // shows up here and not as a puzzling result later. A failure ends this helper but not the
        // calling test.
        ASSERT_TRUE(MissionCliHasReconnectRecord(character));
    }
    // The Game frame under test. A test that destroys it sets this to 0.
    uint32_t m_game = 0;
    uint32_t m_listen = 0;
};

// Login is the state right after creation: one child, one instance, download mode 1. Only one Game
// frame may exist at a time, because its state is shared by the whole program.
TEST_F(UiGameTest, CreatingShowsTheLoginScreenAndASecondFrameIsReported) {
    EXPECT_EQ((std::vector<int32_t>{UI_GAME_CHILD_PREGAME_SCREEN}), Children());
    EXPECT_EQ(1u, UiGameGetState()->instances);
    EXPECT_EQ(1u, UiGameGetState()->downloadMode);
    EXPECT_EQ(m_game, UiGameGetFrame());
    // The pattern is the text of the condition itself, so renaming the counter or rewording the
    // assertion in the Game frame also changes what has to be expected here.
    EXPECT_ASSERT_DEATH(FrameCreate(0, 0, 3, UiGameProc, nullptr, nullptr), "!s_instance++");
}

// Each row creates its children and compares the single state reported. Where two are present the
// expected state belongs to the one asked first, so the rows with pairs fix the order between
// neighbours in the table, whichever was created first.
TEST_F(UiGameTest, TheUiStateIsTheFirstLiveChildInTheTablesOrder) {
    struct Case {
        std::vector<int32_t> children;
        bool leaving;
        uint32_t state;
    } cases[] = {
        {{UI_GAME_CHILD_CHARACTER_CREATION, UI_GAME_CHILD_STORE}, false, UI_STATE_CHAR_CREATE},
        {{UI_GAME_CHILD_STORE, UI_GAME_CHILD_VIEW}, false, UI_STATE_IN_STORE}, // the store is asked first
        {{UI_GAME_CHILD_VIEW, UI_GAME_CHILD_LOADING}, false, UI_STATE_IN_GAME},
        {{UI_GAME_CHILD_VIEW}, true, UI_STATE_LEAVING_GAME},
        {{UI_GAME_CHILD_LOADING, UI_GAME_CHILD_ACCOUNT_EDIT}, false, UI_STATE_LOADING},
        {{UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME_SCREEN}, false, UI_STATE_ACCOUNT_EDIT},
        {{UI_GAME_CHILD_PREGAME_SCREEN}, false, UI_STATE_PREGAME_CHAR_CREATE_PREPARE}, // the scripted answer
        {{}, false, UI_STATE_NONE},
    };
    // Differs from the value SetUp gives, so the pre-game row passes only if the state really came
    // from the screen's answer to message 78.
    s_pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        // The first word sets or clears the leaving bit, and a 1 in the second keeps the logout
        // bit out of it. It is sent for every row, since destroying the children alone would not
        // take back the bit a previous row had set.
        const uint32_t leave[2] = {c.leaving ? 1u : 0u, 1};
        Broadcast(UI_MSG_LEAVE_GAME, leave);
        for (int32_t code : c.children)
            MakeChild(code);
        EXPECT_EQ(c.state, UiGetState()) << c.children.size() << " children, first " << c.children[0];
    }
}

TEST_F(UiGameTest, AGameViewBeingDestroyedFallsThroughAndNoFrameGivesTen) {
    FrameDestroyChildren(m_game);
    MakeChild(UI_GAME_CHILD_LOADING);
    MakeChild(UI_GAME_CHILD_VIEW);
    uint32_t during = 0;
    // While the view handles its destroy message its frame can still be found as a child, so the
    // state is read at exactly that moment. The answer must already be that of the next live
    // child, the loading screen.
    s_onDestroy = [&](uint32_t code) {
        if (code == UI_GAME_CHILD_VIEW)
            during = UiGetState();
    };
    FrameDestroy(Child(UI_GAME_CHILD_VIEW));
    EXPECT_EQ(UI_STATE_LOADING, during);
    // The hook refers to a local of this test, and destroying the Game frame next would run it
    // again for the loading screen.
    s_onDestroy = nullptr;
    FrameDestroy(m_game);
    // Tells TearDown that there is no frame left to destroy.
    m_game = 0;
    EXPECT_EQ(UI_STATE_NONE, UiGetState());
    EXPECT_EQ(0u, UiGameGetState()->instances);
}

// Runs the same loading broadcast twice, first with creation requested and then with the request
// dropped, so the flag is the difference that decides whether the screens are replaced.
TEST_F(UiGameTest, MapLoadingIsIgnoredWhileCreationIsRequestedElseItReplacesTheScreens) {
    // Notification 14 reads this word: with 1 the option bit is set next to the requested bit.
    // Other tests send 14 with no data at all.
    uint32_t option = 1;
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 14, &option); // creation requested
    ASSERT_EQ(UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_CREATE_OPTION, UiGameGetState()->flags);
    // Taken after the request, so it includes the net cancel box that notification 14 opened.
    const std::vector<int32_t> before = Children();
    const uint32_t words[3] = {11, 22, 33};
    s_trace.clear();
    Broadcast(UI_MSG_MAP_LOADING, words);
    EXPECT_EQ(before, Children());
    EXPECT_TRUE(s_trace.empty());

    // A request refused with error 1 while creation is requested: no logout.
    const uint32_t refused[8] = {1};
    // Outside creation, error 1 logs the player out, which sets the flags back to 0. Finding both
    // bits still set shows that the logout was held back.
    Broadcast(UI_MSG_MAP_REQUEST_RESULT, refused);
    EXPECT_EQ(UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_CREATE_OPTION, UiGameGetState()->flags);

    // No creation child exists at this point, so Notify makes one to send from. The loading
    // broadcast further down removes it with the other screens.
    Notify(UI_GAME_CHILD_CHARACTER_CREATION, 7); // creation dropped: bit 0 cleared
    UiGameSeamCallsReset();
    Broadcast(UI_MSG_MAP_LOADING, words);
    EXPECT_EQ(0u, UiGameGetState()->flags);
    EXPECT_EQ((std::vector<int32_t>{UI_GAME_CHILD_LOADING}), Children());
    // The words reach the loading screen as its creation data, unchanged and in the order they
    // were broadcast.
    EXPECT_EQ((std::vector<uint32_t>{11, 22, 33}), std::vector<uint32_t>(s_loadingRecord, s_loadingRecord + 3));
    EXPECT_EQ((std::vector<std::string>{"storeSetOpen 0"}), Seams());
    EXPECT_EQ(3u, UiGameGetState()->downloadMode);
    EXPECT_EQ(UI_STATE_LOADING, UiGetState());
}

TEST_F(UiGameTest, AMapThatCannotBeCreatedLeavesModeFourAndAZeroResult) {
    // The loading screen comes first, as in a real load. The seam calls are cleared after it
    // because opening that screen already records one.
    const uint32_t words[3] = {1, 2, 3};
    Broadcast(UI_MSG_MAP_LOADING, words);
    UiGameSeamCallsReset();
    const std::vector<int32_t> children = Children();
    // Starts at a value the handler would not leave, so the 0 checked below must have been written
    // by it.
    uint32_t result = 7;
    UiGameMapLoadMsg load = {nullptr, 12, 0, {1, 2}, 0.5f, 0x11, &result}; // no map to create
    Broadcast(UI_MSG_MAP_LOAD, &load);
    EXPECT_EQ(0u, result);
    EXPECT_EQ(4u, UiGameGetState()->downloadMode);
    // The downloader has mode 4 at once, with no tick in between. Modes 1 and 3 are handed over
    // later, on the second tick.
    EXPECT_EQ(4u, Downloader().mode);
    // The 0x11 in the message is not kept when the load fails. The successful load in a later test
    // does store it.
    EXPECT_EQ(0u, UiGameGetState()->missionConnectFlags);
    EXPECT_EQ(children, Children());
    EXPECT_TRUE(Seams().empty());
    EXPECT_FALSE(MapIsCreated());
}

// The real game runs the Game frame in the interactive context, the one whose graphics
// objects the map's first update makes; the fixture's context is another.
struct InteractiveScope {
    // Clears the current context's flags for the life of the object. The destructor puts them back
    // even when a fatal assertion leaves the test early, so the fixture's teardown and later tests
    // see the context they expect.
    InteractiveScope() : saved(PropContextGet()->flags) { PropContextGet()->flags = 0; }
    ~InteractiveScope() { PropContextGet()->flags = saved; }
    uint32_t saved;
};

// Keeps three of the recorded agent-view calls, in their order. Other calls the views make while
// recording is on are left out, so the comparisons do not depend on them.
std::vector<std::string> ViewCalls() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < AvSeamCallCount(); ++i)
        if (!strcmp(AvSeamCall(i), "ManagerInitialize") || !strcmp(AvSeamCall(i), "AgentRemoveAll") ||
            !strcmp(AvSeamCall(i), "ManagerShutdown"))
            out.push_back(AvSeamCall(i));
    return out;
}

TEST_F(UiGameTest, AMapLoadSetsTheMapStartsTheAgentViewsAndLeavingEndsThem) {
    // The parameter 1536 is the half-size of the map. It comes back below as the rectangle from
    // -1536 to 1536, and the agent worlds add 1024 on each side to reach 2560.
    const std::u16string path = MapTestFile("UiGame.map", MapFileWriter().Header().Params(1536).String());
    {
        // A context that draws nothing loads the map but warms nothing.
        uint32_t result = 0;
        UiGameMapLoadMsg load = {path.c_str(), 12, MISSION_MAP_OUTPOST, {1, 2}, 0.5f, 0x11, &result};
        Broadcast(UI_MSG_MAP_LOAD, &load);
        EXPECT_EQ(1u, result);
        EXPECT_FALSE(SeamCalled("modelTexLoadHold 1"));
        // Takes down the first map, so the second part starts without one and its first load is
        // not mistaken for a change of map.
        UiGameLeaveWorld();
        ASSERT_FALSE(MapIsCreated());
    }
    InteractiveScope interactive;
    const uint32_t words[3] = {1, 2, 3};
    Broadcast(UI_MSG_MAP_LOADING, words);
    // Clears the storeSetOpen call that the loading broadcast has just recorded. The list checked
    // after the load can then hold the two texture hold calls alone.
    UiGameSeamCallsReset();
    AvSeamSetRecording(true);
    AvSeamClearCalls();
    uint32_t result = 0;
    UiGameMapLoadMsg load = {path.c_str(), 12, MISSION_MAP_OUTPOST, {1, 2}, 0.5f, 0x11, &result};
    SndObserverStart();
    SndObserverWatchControls(true);
    Broadcast(UI_MSG_MAP_LOAD, &load);
    bool faded = false;
    // Looks for one matching event among all those observed, since other sound events may be
    // recorded around it.
    for (unsigned i = 0; i < SndObserverCount(); ++i)
        faded |= SndObserverGet(i)->kind == SND_OBSERVED_STOP_ALL && SndObserverGet(i)->fadeMs == 500;
    SndObserverStop();
    EXPECT_TRUE(faded) << "every sound fades out over 500 ms";
    EXPECT_EQ(1u, result);
    ASSERT_TRUE(MapIsCreated());
    EXPECT_EQ(12u, MapGetId());
    EXPECT_EQ(0x11u, UiGameGetState()->missionConnectFlags);
    // The agent worlds take the writer's rectangle with their margin, and the views start.
    float rect[4];
    MapGetRect(rect);
    EXPECT_EQ((std::vector<float>{-1536, -1536, 1536, 1536}), std::vector<float>(rect, rect + 4));
    const float* dims = AgGetContext()->worldDims;
    EXPECT_EQ((std::vector<float>{-2560, -2560, 2560, 2560}), std::vector<float>(dims, dims + 4));
    EXPECT_EQ((std::vector<std::string>{"ManagerInitialize"}), ViewCalls());
    // The texture hold of the warming pass is a stand-in.
    EXPECT_EQ((std::vector<std::string>{"modelTexLoadHold 1", "modelTexLoadHold 0"}), Seams());

    // The server's in-place change loads another map over this one: the old views and
    // agents end before the worlds are sized again.
    AvSeamClearCalls();
    // The same message once more, with the first map still up. The order of the three calls
    // matters: agents go first, then the manager that served them, and only then does a new
    // manager start.
    Broadcast(UI_MSG_MAP_LOAD, &load);
    EXPECT_EQ(1u, result);
    EXPECT_EQ((std::vector<std::string>{"AgentRemoveAll", "ManagerShutdown", "ManagerInitialize"}), ViewCalls());

    // Leaving the world ends the views once and destroys the map; a second leave finds
    // nothing to end.
    AvSeamClearCalls();
    const uint32_t reason[1] = {0};
    Broadcast(UI_MSG_GAME_DISCONNECTED, reason);
    EXPECT_FALSE(MapIsCreated());
    EXPECT_EQ((std::vector<std::string>{"AgentRemoveAll", "ManagerShutdown"}), ViewCalls());
    AvSeamClearCalls();
    // Called directly and not by a second disconnect, so that only the leaving itself is repeated.
    // No view call may follow, as the manager has already been shut down.
    UiGameLeaveWorld();
    EXPECT_TRUE(ViewCalls().empty());
    AvSeamSetRecording(false);
}

// The Game frame keeps the wanted mode in its own state and passes it to the downloader on the
// second tick. Mode 1 comes from the login screen and mode 3 from the loading screen.
TEST_F(UiGameTest, TheDownloadModeIsHandedOverOnTheSecondTickAndResumesOnlyForModeOne) {
    struct Case {
        uint32_t mode;
        bool resumed;
    } cases[] = {{1, true}, {3, false}};
    for (const Case& c : cases) {
        // Paused and in mode 0 at the start of each row, so both the arrival of the mode and the
        // resuming are visible changes. For mode 3 the downloader must still be paused at the end.
        DownloadSetPaused(true);
        DownloadSetMode(0);
        if (c.mode == 1) {
            UiGameShowLoginScreen();
        } else {
            const uint32_t words[3] = {};
            Broadcast(UI_MSG_MAP_LOADING, words);
        }
        EXPECT_EQ(0u, Downloader().mode) << c.mode;
        Tick(16);
        EXPECT_EQ(0u, Downloader().mode) << "the first tick only counts";
        Tick(16);
        EXPECT_EQ(c.mode, Downloader().mode);
        EXPECT_EQ(!c.resumed, Downloader().paused) << c.mode;
        // Set back by hand before another tick. If the Game frame were still counting ticks it
        // would write its mode again, and the 0 would not last.
        DownloadSetMode(0);
        Tick(16);
        EXPECT_EQ(0u, Downloader().mode) << "no longer subscribed to ticks";
    }
}

// The first word decides whether the game is being left, the second whether the logout that would
// follow is suppressed. In the last row {1, 0} sets both bits and {1, 1} then takes the logout bit
// away while leaving stays.
TEST_F(UiGameTest, LeaveGameSetsTheLeavingAndLogoutBits) {
    struct Case {
        uint32_t words[2];
        uint32_t before, after;
    } cases[] = {
        {{0, 0}, 0, 0},
        {{1, 0}, 0, UI_GAME_FLAG_LEAVING | UI_GAME_FLAG_LOGOUT_AFTER_LEAVE},
        {{1, 1}, UI_GAME_FLAG_LOGOUT_AFTER_LEAVE, UI_GAME_FLAG_LEAVING},
    };
    for (const Case& c : cases) {
        UiGameShowLoginScreen(); // flags 0
        // The value is used as a yes or no: the message below sets the leaving bit as well as the
        // logout bit named in the row.
        if (c.before) {
            const uint32_t set[2] = {1, 0};
            Broadcast(UI_MSG_LEAVE_GAME, set);
        }
        Broadcast(UI_MSG_LEAVE_GAME, c.words);
        EXPECT_EQ(c.after, UiGameGetState()->flags) << c.words[0] << c.words[1];
    }
}

// Of the four connection states only the last, connected with no observer flag and no server
// status, sends a party record. The other three must make a map request and put up the cancel box,
// even though two of them have the connected flag set.
TEST_F(UiGameTest, TravelGoesToTheAuthenticationServerUnlessConnectedToAGame) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint32_t instanceMission = MissionOfMapType(2);
    const uint32_t plainMission = MissionOfMapType(1);
    // MISSIONS is the value compared against to tell that a mission of the wanted type was found.
    ASSERT_NE(MISSIONS, instanceMission);
    ASSERT_NE(MISSIONS, plainMission);
    struct State {
        uint32_t playerFlags, status;
        bool connected;
    } states[] = {
        {0, 0, false},
        {PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER, 0, false},
        {PLAYER_FLAG_CONNECTED, MISSION_STATUS_SERVER0, false},
        {PLAYER_FLAG_CONNECTED, 0, true},
    };
    for (const State& st : states) {
        for (uint32_t kind : {0u, 1u, 2u}) {
            for (uint32_t mission : {instanceMission, plainMission}) {
                // The mission matters for a district request alone, so the other two kinds run
                // with just one. That gives four passes for each state, sixteen in all.
                if (kind != 1 && mission != instanceMission)
                    continue;
                SCOPED_TRACE(testing::Message() << "flags " << st.playerFlags << " status " << st.status << " kind "
                                                << kind << " mission " << mission);
                FrameDestroyChildren(m_game);
                MakeChild(UI_GAME_CHILD_PREGAME_SCREEN);
                // The state is written straight into the mission client's context, and the old
                // request is cleared, so fields left by the previous pass cannot satisfy the
                // checks.
                Ctx().playerFlags = st.playerFlags;
                Ctx().status = st.status;
                Ctx().request = {};
                s_partySent.clear();
                UiTravelRequest r;
                if (kind == 0)
                    UiTravelByKey(&r, key);
                else if (kind == 1)
                    UiTravelByDistrict(&r, mission, 2, 0x305, 4);
                else
                    UiTravelReturn(&r);
                UiGameRequestTravel(&r, 1);
                // The Game frame keeps a copy of the request in every state, connected or not. The
                // party prompt relies on that copy to send the current travel again.
                EXPECT_EQ(0, memcmp(&r, &UiGameGetState()->travel, sizeof(r)));
                if (st.connected) {
                    EXPECT_FALSE(Child(UI_GAME_CHILD_TRAVEL_NET_CANCEL));
                    ASSERT_EQ(1u, s_partySent.size());
                    const SentRecord& sent = s_partySent[0];
                    // The record id follows the kind of travel: 175 by key, 176 by district, 177
                    // for the return.
                    EXPECT_EQ(175u + kind, sent.id);
                    if (kind == 0) {
                        EXPECT_EQ(0, memcmp(sent.bytes.data() + 4, key, 16));
                        EXPECT_EQ(1u, sent.Word(5));
                    } else if (kind == 1) {
                        // The language is cut to its low byte on this way, 0x305 becoming 5, and
                        // it follows the district number. A map request keeps 0x305 whole, as
                        // checked further down.
                        EXPECT_EQ((std::vector<uint32_t>{mission, 2, 4, 5, 1}),
                                  (std::vector<uint32_t>{sent.Word(1), sent.Word(2), sent.Word(3), sent.Word(4),
                                                         sent.Word(5)}));
                    } else {
                        EXPECT_EQ(1u, sent.Word(1));
                    }
                    continue;
                }
                EXPECT_TRUE(s_partySent.empty());
                EXPECT_TRUE(Child(UI_GAME_CHILD_TRAVEL_NET_CANCEL));
                // The screens under the box are disabled while the request is open, so the player
                // cannot start a second one.
                EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME_SCREEN)));
                const MissionCliMapRequest& q = Ctx().request;
                // The kinds are numbered differently here: travel by key becomes request kind 2,
                // while a district and the return both become kind 3 and differ in their fields.
                if (kind == 0) {
                    EXPECT_EQ(2u, q.kind);
                    EXPECT_EQ(0, memcmp(q.partyList, key, 16));
                } else if (kind == 1) {
                    EXPECT_EQ(3u, q.kind);
                    EXPECT_EQ(mission, q.missionId);
                    const uint32_t type = ConstMissionGetClientData(mission)->type;
                    EXPECT_EQ(MissionCliGameTypeOf(mission == instanceMission, type), q.gameType);
                    EXPECT_EQ(2, q.territory);
                    EXPECT_EQ(4u, q.district);
                    EXPECT_EQ(0x305, q.language);
                } else {
                    EXPECT_EQ(3u, q.kind);
                    // A return names no place of its own: mission 0 with -3 and -1 for territory
                    // and language.
                    EXPECT_EQ(1u, q.gameType);
                    EXPECT_EQ(0u, q.missionId);
                    EXPECT_EQ(-3, q.territory);
                    EXPECT_EQ(-1, q.language);
                }
            }
        }
    }
}

TEST_F(UiGameTest, EnteringTheWorldWalksItsPriorityOrder) {
    const uint8_t key[16] = {9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t outpost = MissionOfMapType(1);
    const uint32_t noTravel = MissionOfMapType(21);
    ASSERT_NE(MISSIONS, outpost);
    struct Saved {
        bool present;
        uint32_t mission;
        bool keyed;
    };
    // Static because the seam below is a lambda without captures and has to reach it from outside
    // the test's locals.
    static Saved s_saved;
    // Answers in place of the stored location. The mission and key are written even when the
    // result says there is none, so a caller has to go by the returned value.
    UiGameGetSeams()->readLocation = [](const uint8_t*, uint32_t, uint32_t* mission, uint8_t out[16]) {
        *mission = s_saved.mission;
        memset(out, 0, 16);
        if (s_saved.keyed)
            out[0] = 0x77;
        return s_saved.present;
    };
    // The last two columns are alternatives: a row with kind 1 is checked by the mission in the
    // sent record, a row with kind 0 by the first byte of the key.
    struct Case {
        const char* name;
        uint32_t mission;
        const uint8_t* key;
        Saved saved;
        uint32_t kind, wantMission;
        uint8_t keyByte;
    } cases[] = {
        {"a mission given", outpost, key, {true, outpost, true}, 1, outpost, 0},
        {"a key", 877, key, {true, outpost, false}, 0, 877, 9},
        {"a saved location with a key", 877, nullptr, {true, outpost, true}, 0, 877, 0x77},
        {"a saved location without a key", 877, nullptr, {true, outpost, false}, 1, outpost, 0},
        {"nothing", 877, nullptr, {false, 0, false}, 1, 0, 0},
        {"map type 21", noTravel, nullptr, {false, 0, false}, 1, 0, 0},
        {"mission 900", 877, nullptr, {true, 900, false}, 1, 0, 0},
    };
    const uint8_t summary[4] = {};
    for (const Case& c : cases) {
        if (c.mission == MISSIONS)
            continue;
        SCOPED_TRACE(c.name);
        s_saved = c.saved;
        // Connected to a game, so each entry ends in one party record whose contents can be
        // compared directly.
        Ctx().playerFlags = PLAYER_FLAG_CONNECTED;
        s_partySent.clear();
        s_broadcast.clear();
        UiGameEnterWorld(c.mission, c.key, 4, summary, sizeof(summary));
        // The session is announced with {1, 0} as the first broadcast of entering the world.
        EXPECT_EQ("0x10000050 {1, 0}", s_broadcast.at(0));
        ASSERT_EQ(1u, s_partySent.size());
        EXPECT_EQ(175u + c.kind, s_partySent[0].id);
        EXPECT_EQ(0u, s_partySent[0].Word(c.kind == 0 ? 5 : 5)) << "from a message: 0";
        if (c.kind == 1)
            EXPECT_EQ(c.wantMission, s_partySent[0].Word(1));
        else
            EXPECT_EQ(c.keyByte, s_partySent[0].bytes[4]);
    }
    // The command-line flag sits between a key and a saved location.
    ParamSetFlag(PARAM_FLAG_RESETMAP, 1);
    // A saved location with a key would normally be travelled to by that key, record 175. With the
    // flag set the result has to be record 176 with mission 0 instead.
    s_saved = {true, outpost, true};
    s_partySent.clear();
    UiGameEnterWorld(877, nullptr, 4, summary, sizeof(summary));
    // The flag belongs to the whole process, so it is put back before the assertions, one of which
    // could leave the test early.
    ParamSetFlag(PARAM_FLAG_RESETMAP, 0);
    ASSERT_EQ(1u, s_partySent.size());
    EXPECT_EQ(176u, s_partySent[0].id);
    EXPECT_EQ(0u, s_partySent[0].Word(1));
}

// Every row starts from the login screen with both cancel boxes up. Result 0 closes the travel box
// and leaves the creation box, whereas the errors close both. What else appears depends on the
// error number, on a reconnect record being present and on creation being under way.
TEST_F(UiGameTest, MapRequestResults) {
    const std::vector<uint8_t> address = Address(5, 9120);
    struct Case {
        const char* name;
        uint32_t error;
        bool record;
        bool creating;
        std::vector<int32_t> children;
        bool loggedOut;
    } cases[] = {
        {"0", 0, false, false, {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_CREATE_NET_CANCEL}, false},
        {"5 with a record", 5, true, false, {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_RECONNECT_ERROR}, false},
        {"187 with a record", 187, true, false, {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_RECONNECT_ERROR}, false},
        {"5 without", 5, false, false, {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_REQUEST_ERROR}, false},
        {"1", 1, false, false, {UI_GAME_CHILD_PREGAME_SCREEN}, true},
        {"1 while creating", 1, false, true, {UI_GAME_CHILD_PREGAME_SCREEN}, false},
        {"106",
         106,
         false,
         false,
         {UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_ACCOUNT_TEXT},
         false},
        {"116",
         116,
         false,
         false,
         {UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_ACCOUNT_TEXT},
         false},
        {"42", 42, false, false, {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_REQUEST_ERROR}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears away what the previous row opened, which the exact child lists below depend
        // on.
        UiGameShowLoginScreen();
        MakeChild(UI_GAME_CHILD_TRAVEL_NET_CANCEL);
        MakeChild(UI_GAME_CHILD_CREATE_NET_CANCEL);
        if (c.creating)
            Notify(UI_GAME_CHILD_PREGAME_SCREEN, 14);
        if (c.record)
            WriteReconnectRecord(kCharacter, address);
        UiErrorShownReset();
        s_broadcast.clear();
        s_trace.clear();
        // The error is the first of eight words. The others hold distinct values that no check
        // here looks at.
        uint32_t payload[8] = {c.error, 1, 2, 3, 4, 5, 6, 7};
        Broadcast(UI_MSG_MAP_REQUEST_RESULT, payload);
        EXPECT_EQ(c.children, Children());
        // A logout is recognised by the session message {0, 0} as the first broadcast. The child
        // list would not show it, since the pre-game screen is there afterwards either way.
        EXPECT_EQ(c.loggedOut, !s_broadcast.empty() && s_broadcast[0] == "0x10000050 {0, 0}");
        if (c.error && !c.record) {
            EXPECT_FALSE(MissionCliHasReconnectRecord(kCharacter)) << "deleted";
        }
        if (c.error == 42 || (c.error == 5 && !c.record)) {
            ASSERT_EQ(1u, UiErrorShownCount());
            EXPECT_EQ(29u, UiErrorShownGet(0)->kind);
            EXPECT_EQ(c.error, UiErrorShownGet(0)->error);
        }
        if (c.error == 106) {
            ASSERT_EQ(1u, UiErrorShownCount());
            EXPECT_EQ(std::u16string(TextMakeCoded(1260)), UiErrorShownGet(0)->text);
            // Besides the text box, account editing is opened with style 0x4000, which is what
            // sets it apart here from an ordinary opening.
            EXPECT_TRUE(FrameTestStyles(Child(UI_GAME_CHILD_ACCOUNT_EDIT), 0x4000));
        }
        // The record outlives the screens, and the next row may be one that must run without it.
        if (c.record)
            MissionCliDeleteReconnectRecord();
    }
}

// The game view is up in every row and gone in every expected list, so leaving the world does not
// depend on how the disconnect is handled. The rows differ in what follows: creation carries on, a
// reconnect is offered, or the player is logged out, with or without an error.
TEST_F(UiGameTest, LostConnections) {
    const std::vector<uint8_t> address = Address(5, 9120);
    struct Case {
        const char* name;
        uint32_t reason;
        uint32_t answerB, answerA;
        bool pending, record;
        uint32_t flagsLeave; // UI_MSG_LEAVE_GAME's second word, or 2 for none
        std::vector<int32_t> children;
        std::vector<std::string> broadcasts;
        uint32_t errorKind;
    } cases[] = {
        {"creation answers 0x10000168",
         7,
         1,
         0,
         false,
         false,
         2,
         {UI_GAME_CHILD_CHARACTER_CREATION, UI_GAME_CHILD_PREGAME_SCREEN},
         {},
         0},
        {"creation answers 0x10000167",
         7,
         0,
         1,
         false,
         false,
         2,
         {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_CONNECTION_ERROR},
         {},
         31},
        {"a pending map request",
         9,
         0,
         0,
         true,
         false,
         2,
         {UI_GAME_CHILD_CHARACTER_CREATION, UI_GAME_CHILD_PREGAME_SCREEN},
         {},
         0},
        {"reason 7 with a record",
         7,
         0,
         0,
         false,
         true,
         2,
         {UI_GAME_CHILD_CHARACTER_CREATION, UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_RECONNECT_ERROR},
         {},
         0},
        {"logout after leaving",
         0,
         0,
         0,
         false,
         false,
         0,
         {UI_GAME_CHILD_PREGAME_SCREEN},
         {"0x10000050 {0, 0}", "0x10000143"},
         0},
        {"reason 0", 0, 0, 0, false, false, 2, {UI_GAME_CHILD_PREGAME_SCREEN}, {"0x10000050 {0, 0}"}, 0},
        {"reason 9",
         9,
         0,
         0,
         false,
         false,
         1,
         {UI_GAME_CHILD_PREGAME_SCREEN, UI_GAME_CHILD_CONNECTION_ERROR},
         {"0x10000050 {0, 0}"},
         31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiGameShowLoginScreen();
        MakeChild(UI_GAME_CHILD_CHARACTER_CREATION);
        MakeChild(UI_GAME_CHILD_VIEW);
        // The value 2 sends nothing. With 0 the message asks for a logout after leaving, and the
        // result has the extra broadcast 0x10000143. With 1 it marks the leaving alone.
        if (c.flagsLeave != 2) {
            const uint32_t leave[2] = {1, c.flagsLeave};
            Broadcast(UI_MSG_LEAVE_GAME, leave);
        }
        s_answerA = c.answerA;
        s_answerB = c.answerB;
        Ctx().status = c.pending ? (uint32_t)MISSION_STATUS_REQUEST_PENDING : 0u;
        if (c.record)
            WriteReconnectRecord(kCharacter, address);
        UiErrorShownReset();
        UiGameSeamCallsReset();
        GmOwnerSeamCallsReset();
        s_broadcast.clear();
        s_trace.clear();
        // 101 icons, never drawn: the disconnect trims the skill icons' cache to 100.
        GmCtlTextureOps ops = GmCtlTextureRealOps();
        ops.createFromFile = [](const char16_t*, uint32_t) { return (HGrTexture) nullptr; };
        GmCtlSkIconCacheSetOpsForTests(&ops);
        ASSERT_NE(GmCtlSkIconCache(), nullptr);
        // Ids 1 to 101 put exactly one icon more in the cache than it may keep, so a single trim
        // is enough to see that the cache was serviced.
        for (uint32_t icon = 1; icon <= 101; ++icon)
            GmCtlSkIconCache()->Preload(icon);
        // The real operations are back before the disconnect, so they are not left replaced if an
        // assertion further down ends the test.
        GmCtlSkIconCacheSetOpsForTests(nullptr);
        const uint32_t reason[1] = {c.reason};
        Broadcast(UI_MSG_GAME_DISCONNECTED, reason);
        EXPECT_EQ(c.children, Children());
        EXPECT_EQ(c.broadcasts, s_broadcast);
        EXPECT_LE(GmCtlSkIconCache()->Count(), 100u) << "the icons serviced";
        EXPECT_TRUE(SeamCalled("districtCountsExpire"));
        if (c.errorKind) {
            ASSERT_EQ(1u, UiErrorShownCount());
            EXPECT_EQ(c.errorKind, UiErrorShownGet(0)->kind);
            EXPECT_EQ(c.reason, UiErrorShownGet(0)->error);
            EXPECT_EQ(UI_GAME_CHILD_CONNECTION_ERROR, UiErrorShownGet(0)->childCode);
        } else {
            EXPECT_EQ(0u, UiErrorShownCount());
        }
        // Child 5 is the pre-game screen. It stays up when the creation child goes and is told so
        // by message 70.
        if (c.answerA) {
            EXPECT_NE(std::find(s_trace.begin(), s_trace.end(), "5<70"), s_trace.end());
        }
        if (c.record)
            MissionCliDeleteReconnectRecord();
        // The pending status must not reach the next row, nor the teardown.
        Ctx().status = 0;
    }
}

// The numbers in the trace are child codes: 5 is the pre-game screen, 1 account creation, 2
// account editing, 8 the creation cancel box and 13 the travel cancel box. So "5<83", "+2" reads
// as the pre-game screen getting message 83 and account editing opening after it.
TEST_F(UiGameTest, ChildNotifications) {
    struct Case {
        int32_t child;
        uint32_t id;
        std::vector<std::string> trace;
        std::vector<std::string> broadcasts;
    } cases[] = {
        {UI_GAME_CHILD_ACCOUNT_CREATE, 6, {"5<83"}, {}},
        {UI_GAME_CHILD_ACCOUNT_EDIT, 6, {"5<83"}, {}},
        {UI_GAME_CHILD_CHARACTER_CREATION, 6, {"-5", "+5"}, {"0x10000050 {0, 0}", "0x10000143"}},
        {UI_GAME_CHILD_CHARACTER_CREATION, 7, {}, {"0x1000009b {0, 0}"}},
        {UI_GAME_CHILD_STORE, 6, {"5<83", "5<82"}, {}},
        {UI_GAME_CHILD_PREGAME_SCREEN, 7, {"5<83", "+2"}, {}},
        {UI_GAME_CHILD_PREGAME_SCREEN, 9, {"5<83", "+2"}, {}},
        {UI_GAME_CHILD_PREGAME_SCREEN, 8, {"5<83", "+1"}, {}},
        {UI_GAME_CHILD_PREGAME_SCREEN, 14, {"+8"}, {}},
        {UI_GAME_CHILD_CREATE_NET_CANCEL, 7, {"-8"}, {}},
        {UI_GAME_CHILD_TRAVEL_NET_CANCEL, 7, {"-13"}, {"0x10000171"}},
        {UI_GAME_CHILD_YES_NO_DIALOG, 9, {}, {"0x10000171"}},
        {UI_GAME_CHILD_OTHER, 6, {"-5", "+5"}, {"0x10000050 {0, 0}", "0x10000143"}},
        {UI_GAME_CHILD_OTHER, 7, {"-5", "+5"}, {"0x10000050 {0, 0}"}},
        {UI_GAME_CHILD_REQUEST_ERROR, 6, {"-5", "+5"}, {"0x10000050 {0, 0}", "0x10000143", "0x10000171"}},
        {UI_GAME_CHILD_REQUEST_ERROR, 7, {"+13"}, {}},
        // Pairs the table does not list change nothing.
        {UI_GAME_CHILD_LOADING, 6, {}, {}},
        {UI_GAME_CHILD_VIEW, 7, {}, {}},
        {UI_GAME_CHILD_OK_DIALOG, 10, {}, {}},
        {UI_GAME_CHILD_ACCOUNT_CREATE, 7, {}, {}},
        {UI_GAME_CHILD_PREGAME_SCREEN, 15, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "child " << c.child << " notification " << c.id);
        UiGameShowLoginScreen();
        // The pre-game screen already exists after the login screen is shown. For other codes one
        // is made, and the lists are cleared afterwards so its creation does not count.
        const uint32_t child = c.child == (int32_t)UI_GAME_CHILD_PREGAME_SCREEN ? Child(c.child) : MakeChild(c.child);
        s_trace.clear();
        s_broadcast.clear();
        FrameNotifyParent(child, c.id, nullptr, nullptr);
        std::vector<std::string> trace;
        // Drops the line for the notifying child's own destruction. It is kept for the three
        // children whose going is the point of their rows, such as the "-8" of the creation cancel
        // box.
        for (const std::string& t : s_trace)
            if (t != "-" + std::to_string(c.child) || c.child == (int32_t)UI_GAME_CHILD_PREGAME_SCREEN ||
                c.child == (int32_t)UI_GAME_CHILD_CREATE_NET_CANCEL ||
                c.child == (int32_t)UI_GAME_CHILD_TRAVEL_NET_CANCEL)
                trace.push_back(t);
        // A logout destroys every child: keep only the pre-game screen's lines.
        if (!c.broadcasts.empty() && c.broadcasts[0] == "0x10000050 {0, 0}") {
            // A logout tears down whatever is open in one go. Only the pre-game screen leaving and
            // coming back is compared, so the rows need not list the other children.
            std::vector<std::string> kept;
            for (const std::string& t : trace)
                if (t == "-5" || t == "+5")
                    kept.push_back(t);
            trace = kept;
        }
        EXPECT_EQ(c.trace, trace);
        EXPECT_EQ(c.broadcasts, s_broadcast);
    }
}

// Both cancel boxes disable the screens behind them. Here the box is destroyed directly, without
// its own cancel notification, and the screens must still come back.
TEST_F(UiGameTest, ANetCancelBoxGoingAwayEnablesTheScreensAgain) {
    for (int32_t box : {UI_GAME_CHILD_CREATE_NET_CANCEL, UI_GAME_CHILD_TRAVEL_NET_CANCEL}) {
        UiGameShowLoginScreen();
        MakeChild(UI_GAME_CHILD_VIEW);
        // Not connected, so the travel request opens its cancel box and does not go out as a party
        // record.
        Ctx().playerFlags = 0;
        UiTravelRequest r;
        UiTravelByMission(&r, 0);
        if (box == UI_GAME_CHILD_TRAVEL_NET_CANCEL)
            UiGameRequestTravel(&r, 0);
        else
            Notify(UI_GAME_CHILD_PREGAME_SCREEN, 14);
        ASSERT_TRUE(Child(box));
        EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_VIEW)));
        EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME_SCREEN)));
        FrameDestroy(Child(box)); // its destruction reaches the Game frame as notification 3
        EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_VIEW)));
        EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME_SCREEN)));
    }
}

// The first login meets three conditions at once: account bits all clear, preference flag 37 set
// in the account's data, and a reconnect record for the character. The second takes all three away
// and must leave the pre-game screen alone.
TEST_F(UiGameTest, LoginAsksForAccountEditingTheSkillTextOfferAndTheReconnect) {
    GcAccountLoginForTests(-1);
    std::vector<uint8_t> login = LoginReply(u"player@example.invalid", 0);
    // The account prefs arrive with the login: flag pref 37 set in them.
    PrefSetFlag(37, 1);
    TArray<uint8_t> blob;
    ASSERT_TRUE(PrefBuildBlob(PREF_LOCATION_ACCT, &blob));
    GcAccountSetBlob(blob.Count(), blob.Data());
    // Cleared again once the blob is built. The offer can then appear only if the login reads the
    // flag back from the account's data.
    PrefSetFlag(37, 0);
    WriteReconnectRecord(kCharacter, Address(5, 9120));
    // The pre-game screen is the sender here, so the three further children in the list were
    // opened by the login itself.
    s_trace.clear();
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 11, login.data());
    EXPECT_EQ((std::vector<int32_t>{UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME_SCREEN,
                                    UI_GAME_CHILD_SKILL_TEXT_OFFER, UI_GAME_CHILD_RECONNECT_LOGIN}),
              Children());
    EXPECT_EQ(std::u16string(u"player@example.invalid"), MissionCliGetAccountName());

    // Any of the four words set: no account editing.
    FrameDestroyChildren(m_game);
    MakeChild(UI_GAME_CHILD_PREGAME_SCREEN);
    PrefSetFlag(37, 0);
    MissionCliDeleteReconnectRecord();
    // An empty blob, so the login has no stored flag 37 to bring back over the cleared one.
    GcAccountSetBlob(0, nullptr);
    login = LoginReply(u"player@example.invalid", 5); // a feature bit: the account is whole
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 11, login.data());
    EXPECT_EQ((std::vector<int32_t>{UI_GAME_CHILD_PREGAME_SCREEN}), Children());
    GcAccountLoginForTests(5);
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 11, login.data());
    EXPECT_EQ(5u, PrefGetValue(21)) << "the account territory";
}

// The server may report the agent set-up twice. The second report must leave the same view frame
// in place, so the id is compared and not just the presence of a view.
TEST_F(UiGameTest, ASecondAgentInitKeepsTheViewAndLogsOnce) {
    const uint32_t words[3] = {};
    Broadcast(UI_MSG_MAP_LOADING, words);
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    const uint32_t view = Child(UI_GAME_CHILD_VIEW);
    ASSERT_TRUE(view);
    EXPECT_EQ(UI_STATE_IN_GAME, UiGetState());
    // Cleared after the first report, so the count below covers the second alone. One line is
    // expected and no assertion, because a message from the server must not stop the program.
    g_logged.clear();
    AssertCapture asserts;
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(view, Child(UI_GAME_CHILD_VIEW));
    unsigned lines = 0;
    for (const std::string& line : g_logged)
        lines += line.find("UI_MSG_AGENT_INIT_REPORTING with the game view up") != std::string::npos;
    EXPECT_EQ(1u, lines);
    EXPECT_TRUE(asserts.Reports().empty());
}

// Without a loading screen the view is still created. The log line carries the flags and the
// connection flags, both 0 here as nothing has set them.
TEST_F(UiGameTest, AgentInitWithoutALoadingScreenLogsWithoutAnAssertion) {
    AssertCapture asserts;
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_TRUE(Child(UI_GAME_CHILD_VIEW));
    EXPECT_TRUE(Logged("UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = 0) "
                       "(s_missionConnectFlags = 0)"));
    EXPECT_TRUE(asserts.Reports().empty());
}

// The first ready message opens character creation and asks for download mode 2. The second must
// not replace the child, which would throw away what the player has entered.
TEST_F(UiGameTest, ASecondCreateReadyDuringCreationChangesNothing) {
    s_pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 14);
    Broadcast(UI_MSG_CHAR_CREATE_READY);
    const uint32_t create = Child(UI_GAME_CHILD_CHARACTER_CREATION);
    ASSERT_TRUE(create);
    EXPECT_EQ(2u, UiGameGetState()->downloadMode);
    s_trace.clear();
    AssertCapture asserts;
    Broadcast(UI_MSG_CHAR_CREATE_READY);
    EXPECT_EQ(create, Child(UI_GAME_CHILD_CHARACTER_CREATION));
    // An empty trace rules out more than a new creation child: any placeholder created, destroyed
    // or sent a message from FRAME_MSG_EX on would have left a line.
    EXPECT_EQ((std::vector<std::string>{}), s_trace);
    EXPECT_TRUE(asserts.Reports().empty());
}

// Preferences 3 and 4 take language and territory, and 5 and 6 take the same pair again for a
// national district. Territory -2 is stored in the first pair alone. Language 40 and territory 9
// are out of range, and then nothing is stored at all, not even the half that was valid.
TEST_F(UiGameTest, AnOutpostVisitStoresTheDistrictUnlessItIsOutOfRange) {
    const uint32_t outpost = MissionOfMapType(1);
    ASSERT_NE(MISSIONS, outpost);
    struct Case {
        int32_t territory;
        uint32_t language;
        bool stored, national;
    } cases[] = {{-2, 3, true, false}, {2, 4, true, true}, {2, 40, false, false}, {9, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.territory << " " << c.language);
        // All four start at 0 in each row, so a 0 afterwards means that the value was not written.
        for (unsigned pref : {3u, 4u, 5u, 6u})
            PrefSetValue(pref, 0);
        Ctx().map = MISSION_MAP_OUTPOST;
        Ctx().missionId = outpost;
        Ctx().districtLanguage = c.language;
        GcSetTerritory(c.territory);
        FrameDestroyChildren(m_game);
        AssertCapture asserts;
        UiGameCreateView();
        EXPECT_TRUE(asserts.Reports().empty());
        EXPECT_EQ(c.stored ? c.language : 0u, PrefGetValue(3));
        // Preferences are unsigned, so territory -2 is compared as 4294967294.
        EXPECT_EQ(c.stored ? (uint32_t)c.territory : 0u, PrefGetValue(4));
        EXPECT_EQ(c.national ? c.language : 0u, PrefGetValue(5));
        EXPECT_EQ(c.national ? (uint32_t)c.territory : 0u, PrefGetValue(6));
    }
}

TEST_F(UiGameTest, ServerTextsAreValidatedBeforeABoxIsCreated) {
    const char16_t bad[] = {5, 0}; // no value word first
    const char16_t* badText = bad;
    // The payload is the address of the text pointer, not the text itself.
    Broadcast(UI_MSG_SERVER_MESSAGE_BOX, &badText);
    EXPECT_FALSE(Child(UI_GAME_CHILD_OK_DIALOG));
    EXPECT_TRUE(Logged("UiGame: server message box with an invalid coded text"));
    const char16_t* good = TextMakeCoded(500);
    Broadcast(UI_MSG_SERVER_MESSAGE_BOX, &good);
    EXPECT_TRUE(Child(UI_GAME_CHILD_OK_DIALOG));
    // The prompt has a word ahead of its text pointer, so unlike the message box its payload is
    // not the pointer alone.
    struct {
        uint32_t word;
        const char16_t* text;
    } prompt = {0, badText};
    Broadcast(UI_MSG_PARTY_PROMPT, &prompt);
    EXPECT_FALSE(Child(UI_GAME_CHILD_YES_NO_DIALOG));
    prompt.text = good;
    Broadcast(UI_MSG_PARTY_PROMPT, &prompt);
    ASSERT_TRUE(Child(UI_GAME_CHILD_YES_NO_DIALOG));
    s_partySent.clear();
    // Connected, so that the answer to the prompt goes out as a party record and can be counted.
    // Nothing is sent before the box is answered.
    Ctx().playerFlags = PLAYER_FLAG_CONNECTED;
    FrameNotifyParent(Child(UI_GAME_CHILD_YES_NO_DIALOG), 11, nullptr, nullptr);
    ASSERT_EQ(1u, s_partySent.size()) << "the current travel record again";
}

} // namespace UiGameTestLocal

namespace UiGameTestLocal {

// A copy of one summary taken while it is being sent, so two sendings can be told apart later.
struct SentSummary {
    std::u16string name;
    std::vector<uint8_t> bytes;
};
std::vector<SentSummary> s_summaries;
// What the composite is said to look like. Both values are at file level because the seams that
// read them are lambdas without captures.
CompositeSummary s_look;
bool s_hasLook;

// Adds the summary's two ends to the Game frame fixture: where the character's look comes from and
// where the packed bytes go. A test sets the look, broadcasts a summary update and reads what was
// sent.
class UiGameSummaryTest : public UiGameTest {
protected:
    void SetUp() override {
        UiGameTest::SetUp();
        if (HasFatalFailure())
            return;
        s_summaries.clear();
        s_hasLook = true;
        s_look = {};
        // Must come after the base SetUp, which resets the seams and would remove these two.
        UiGameGetSeams()->playerLook = [](CompositeSummary* look) {
            *look = s_look;
            return s_hasLook;
        };
        UiGameGetSeams()->sendSummary = [](const char16_t* name, const uint8_t*, unsigned bytes, const void* data) {
            s_summaries.push_back({name, std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + bytes)});
        };
        MissionCliSetCharacterName(u"Aria Vell");
    }
};

TEST_F(UiGameSummaryTest, TheSummaryIsPackedAndSentOnlyWhenItChanged) {
    s_look.appearance = CharCliAppearanceEncode(3, 4);
    s_look.count = 1;
    s_look.fileId[0] = 0x1234;
    s_look.dye[0] = 0x55;
    s_look.tint[0] = 7;
    // The first word is the mission and ends up as the record's map, 21. The third becomes the
    // location code, 0xABCD.
    const uint32_t update[3] = {21, 0, 0xABCD};
    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    ASSERT_EQ(1u, s_summaries.size());
    EXPECT_EQ(u"Aria Vell", s_summaries[0].name);
    // The expected bytes are packed with the game's own CharSummaryPack, so this checks which
    // value goes into which word and leaves the packed format itself aside.
    uint32_t record[CHAR_SUMMARY_WORDS] = {};
    record[CHAR_SUMMARY_WORD_APPEARANCE] = s_look.appearance;
    record[CHAR_SUMMARY_WORD_ITEM_COUNT] = 1;
    record[CHAR_SUMMARY_WORD_ITEM_IDS] = 0x1234;
    record[CHAR_SUMMARY_WORD_ITEM_COLORS] = 0x55;
    record[CHAR_SUMMARY_WORD_ITEM_EXTRAS] = 7;
    record[CHAR_SUMMARY_WORD_MAP] = 21;
    record[CHAR_SUMMARY_WORD_LOCATION_CODE] = 0xABCD;
    record[CHAR_SUMMARY_WORD_PVP] = 1; // a mission given: the outpost flag
    TArray<uint8_t> packed;
    CharSummaryPack(record, &packed);
    EXPECT_EQ(std::vector<uint8_t>(packed.Data(), packed.Data() + packed.Count()), s_summaries[0].bytes);

    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    EXPECT_EQ(1u, s_summaries.size()) << "the same summary again";
    // A change in one item's tint is enough to count as a new summary.
    s_look.tint[0] = 8;
    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    EXPECT_EQ(2u, s_summaries.size());

    s_hasLook = false;
    // Forgetting the last summary removes the other reason for not sending, so the missing look is
    // what holds it back.
    UiGameSummaryForget();
    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    EXPECT_EQ(2u, s_summaries.size()) << "no composite, no summary";
}

TEST_F(UiGameSummaryTest, AnInvalidProfessionIsLoggedAndTheSummaryStillGoes) {
    // The second argument is the profession, the 12 that the log line names.
    s_look.appearance = CharCliAppearanceEncode(3, 12);
    AssertCapture asserts;
    const uint32_t update[3] = {21, 0, 1};
    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    EXPECT_TRUE(Logged("Character summary profession invalid (12)"));
    EXPECT_EQ(1u, s_summaries.size());
    EXPECT_TRUE(asserts.Reports().empty());
}

// Mission 877 in the update stands for none given, and the current mission is used in its place.
// When that is 877 too there is nothing to report, and no summary goes out.
TEST_F(UiGameSummaryTest, WithoutAMissionTheCurrentOneIsReportedAndNoMissionSendsNothing) {
    Ctx().missionId = 877;
    const uint32_t update[3] = {877, 0, 1};
    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    EXPECT_TRUE(s_summaries.empty());
    const uint32_t outpost = MissionOfMapType(1);
    Ctx().missionId = outpost;
    // On a game map the outpost flag must be 0, whereas an update that names its mission sets it
    // to 1.
    Ctx().map = MISSION_MAP_GAME;
    Broadcast(UI_MSG_CHAR_SUMMARY_UPDATE, update);
    ASSERT_EQ(1u, s_summaries.size());
    uint32_t record[CHAR_SUMMARY_WORDS];
    ASSERT_TRUE(CharSummaryUnpack((uint32_t)s_summaries[0].bytes.size(), s_summaries[0].bytes.data(), record, nullptr));
    EXPECT_EQ(outpost, record[CHAR_SUMMARY_WORD_MAP]);
    EXPECT_EQ(0u, record[CHAR_SUMMARY_WORD_PVP]) << "in a game";
}

} // namespace UiGameTestLocal

namespace UiGameTestLocal {

// The language is checked each time a login arrives. Language 7 goes back to the default, while 2
// survives the same login.
TEST_F(UiGameTest, ALanguageNoLongerAllowedIsReset) {
    // Refused for the text (reason 2): reset, and no explanation, which only reason 1
    // (language 7 outside territories 5 and 6) gives; the text use never takes language 7.
    GcAccountLoginForTests(1);
    UiLanguageResetForTests(7, 0);
    UiErrorShownReset();
    // A nonzero account word keeps account editing from opening, so the language is all this login
    // changes.
    std::vector<uint8_t> login = LoginReply(u"player@example.invalid", 1);
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 11, login.data());
    EXPECT_EQ(UiLanguageGetDefault(), UiLanguageGetChosen(0));
    EXPECT_EQ(0u, UiErrorShownCount());
    // An allowed language stays.
    UiLanguageResetForTests(2, 0);
    Notify(UI_GAME_CHILD_PREGAME_SCREEN, 11, login.data());
    EXPECT_EQ(2, UiLanguageGetChosen(0));
}

} // namespace UiGameTestLocal

namespace UiGameTestLocal {

// The rows whose notifications carry data or reach the mission client, each with what
// it must leave behind.
TEST_F(UiGameTest, ChildNotificationsWithDataAndTheReconnectOffers) {
    std::vector<std::string> urls;
    const uint8_t created[16] = {7, 7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CharCreateRecord createdRecord = {};
    memcpy(createdRecord.characterId, created, 16);
    // The terminator is left out of the copy. The zeroed record supplies it.
    memcpy(createdRecord.name, u"Made Anew", sizeof(u"Made Anew") - 2);
    UiChPlayRecord played = {};
    memcpy(played.characterId, created, 16);
    // Twenty characters of two bytes each fill all 40 bytes, so nothing in the field marks the end
    // of the name. The reader has to stop at the field's size.
    memcpy(played.name, u"Twenty Characters Ab", 40); // the whole field, no terminator
    played.statusOverride = 2;
    uint32_t storeRecord[3] = {4, 5, 6};
    struct Case {
        const char* name;
        int32_t child;
        uint32_t id;
        void* data;
        std::function<void()> check;
    } cases[] = {
        {"account editing 7 opens URL 48", UI_GAME_CHILD_ACCOUNT_EDIT, 7, nullptr, [] {}},
        {"a created character enters the world", UI_GAME_CHILD_CHARACTER_CREATION, 8, &createdRecord,
         [&] {
             EXPECT_EQ(0, memcmp(created, MissionCliGetCharacterId(), 16));
             EXPECT_EQ(std::u16string(u"Made Anew"), MissionCliGetCharacterName());
             EXPECT_EQ("0x10000050 {1, 0}", s_broadcast.at(0));
             EXPECT_TRUE(Child(UI_GAME_CHILD_TRAVEL_NET_CANCEL));
             EXPECT_EQ(0u, UiGameGetState()->travel.missionId) << "nothing saved: mission 0";
             EXPECT_EQ(1u, FriendGetOwnStatus()) << "online status 4 is taken as 1";
         }},
        {"the store opens with its record", UI_GAME_CHILD_PREGAME_SCREEN, 10, storeRecord,
         [&] {
             EXPECT_TRUE(Child(UI_GAME_CHILD_STORE));
             EXPECT_EQ(2u, UiGameGetState()->downloadMode);
             EXPECT_EQ(UI_STATE_IN_STORE, UiGetState());
         }},
        {"a selected character enters the world", UI_GAME_CHILD_PREGAME_SCREEN, 12, &played,
         [&] {
             EXPECT_EQ(2u, FriendGetOwnStatus()) << "the selected status";
             // The field read whole without a terminator; the mission client keeps 19 characters.
             EXPECT_EQ(std::u16string(u"Twenty Characters A"), MissionCliGetCharacterName());
         }},
        {"an account name", UI_GAME_CHILD_PREGAME_SCREEN, 13, (void*)u"new@example.invalid",
         [] { EXPECT_EQ(std::u16string(u"new@example.invalid"), MissionCliGetAccountName()); }},
        {"account creation with data", UI_GAME_CHILD_PREGAME_SCREEN, 6, storeRecord,
         [&] { EXPECT_TRUE(Child(UI_GAME_CHILD_ACCOUNT_CREATE)); }},
        {"the error reconnect declined", UI_GAME_CHILD_RECONNECT_ERROR, 7, nullptr,
         [&] {
             EXPECT_FALSE(MissionCliHasReconnectRecord(kCharacter));
             EXPECT_EQ("0x10000050 {0, 0}", s_broadcast.at(0));
         }},
        {"the error reconnect fails", UI_GAME_CHILD_RECONNECT_ERROR, 6, nullptr,
         [&] {
             EXPECT_EQ("0x10000050 {0, 0}", s_broadcast.at(0));
             ASSERT_EQ(1u, UiErrorShownCount());
             EXPECT_EQ(std::u16string(TextMakeCoded(47358)), UiErrorShownGet(0)->text);
             EXPECT_EQ(UI_GAME_CHILD_CONNECTION_ERROR, UiErrorShownGet(0)->childCode);
         }},
        {"the login reconnect declined", UI_GAME_CHILD_RECONNECT_LOGIN, 7, nullptr,
         [&] {
             EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT_LOGIN));
             EXPECT_FALSE(MissionCliHasReconnectRecord(kCharacter));
             EXPECT_TRUE(s_broadcast.empty());
         }},
        {"the login reconnect fails", UI_GAME_CHILD_RECONNECT_LOGIN, 6, nullptr,
         [&] {
             EXPECT_FALSE(Child(UI_GAME_CHILD_RECONNECT_LOGIN));
             EXPECT_EQ("0x10000050 {1, 0}", s_broadcast.at(0));
             ASSERT_EQ(1u, UiErrorShownCount());
             EXPECT_EQ(std::u16string(TextMakeCoded(47358)), UiErrorShownGet(0)->text);
         }},
    };
    // A frame of its own for the URL message, which the fixture's listener does not subscribe to.
    // The address goes into the trace after "url ", among the children's lines.
    const uint32_t listener = FrameCreate(
        0, 0, 0,
        [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->frameId && hdr->msgId == UI_MSG_OPEN_URL && msg) {
                s_trace.push_back(std::string("url ") + (const char*)msg);
                return 1;
            }
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        },
        nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_OPEN_URL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiGameShowLoginScreen();
        // Not connected, so entering the world opens the travel cancel box that the first
        // character row looks for.
        Ctx().playerFlags = 0;
        const uint32_t child = c.child == (int32_t)UI_GAME_CHILD_PREGAME_SCREEN ? Child(c.child) : MakeChild(c.child);
        UiErrorShownReset();
        s_trace.clear();
        s_broadcast.clear();
        FrameNotifyParent(child, c.id, c.data, nullptr);
        c.check();
        // The expected address is built by the same formatter with id 48, so the check follows the
        // configured address and does not spell it out.
        if (c.child == UI_GAME_CHILD_ACCOUNT_EDIT) {
            char url[URL_OPEN_CHARS];
            UrlFormat(48, sizeof(url), url);
            EXPECT_NE(std::find(s_trace.begin(), s_trace.end(), std::string("url ") + url), s_trace.end());
        }
    }
    // The listener is not a child of the Game frame and the fixture does not know it, so the test
    // destroys it itself.
    FrameDestroy(listener);
}

} // namespace UiGameTestLocal

namespace UiGameTestLocal {

// Uses the real dialog procedures, which SetUp does not replace, so the boxes have their real
// classes, buttons and text.
TEST_F(UiGameTest, TheMessageBoxesAreSkinnedDialogsWithTheirButtons) {
    const char16_t* text = TextMakeCoded(500);
    Broadcast(UI_MSG_SERVER_MESSAGE_BOX, &text);
    struct {
        uint32_t word;
        const char16_t* text;
    } prompt = {0, text};
    Broadcast(UI_MSG_PARTY_PROMPT, &prompt);
    const uint32_t ok = Child(UI_GAME_CHILD_OK_DIALOG), yesNo = Child(UI_GAME_CHILD_YES_NO_DIALOG);
    ASSERT_TRUE(ok && yesNo);
    for (uint32_t box : {ok, yesNo}) {
        // Both classes must be on the same frame: one for the message box, one for the skinned
        // dialog around it.
        EXPECT_TRUE(FrameHasClass(box, UiDlgMsgProc));
        EXPECT_TRUE(FrameHasClass(box, UiCtlDlgProc));
    }
    EXPECT_TRUE(FrameGetChild(ok, DLG_MSG_CHILD_OK));
    EXPECT_FALSE(FrameGetChild(ok, DLG_MSG_CHILD_YES));
    EXPECT_TRUE(FrameGetChild(yesNo, DLG_MSG_CHILD_YES));
    EXPECT_TRUE(FrameGetChild(yesNo, DLG_MSG_CHILD_NO));
    TArray<char16_t> coded;
    // The text sits three levels down: the dialog's text child is a view, the view has a clip
    // frame, and the clip frame's child 0 is the text control that holds the coded text.
    const uint32_t view = FrameGetChild(ok, DLG_MSG_CHILD_TEXT);
    CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), 0), &coded);
    // Checked with a fatal assertion because the next line builds a string from the array's data,
    // which needs at least a terminator in it.
    ASSERT_TRUE(coded.Count());
    EXPECT_EQ(std::u16string(text), std::u16string(coded.Data()));
}

} // namespace UiGameTestLocal
