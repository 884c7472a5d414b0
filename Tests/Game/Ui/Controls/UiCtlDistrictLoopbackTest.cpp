// A player picks a district and travels, over loopback: after the mission client's join
// the game peer makes the player the leader of a party of one; opening the district
// selector in travel mode, beside the Game frame, asks the authentication peer for the
// counts, whose answer (three English and two German instances) reopens the list; the
// player chooses German instance 2 in the advanced dialog, and the game peer
// records game message 176 {mission, territory 2, district 2, language 3, 1}; its refusal
// (443 {3}) gives the list back.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDistrict.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDistrict.h"
#include "Game/Ui/UiGame.h"
#include "Tests/Fixtures/GrTestDevice.h"

#include <cstring>

namespace UiCtlDistrictLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                          0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
constexpr uint8_t kAuthOctet = 83, kGameOctet = 93;

// Sets accept in the map load message and returns 1 without the default procedure. A load message
// with no payload has nothing to accept, so it takes the default path like the other messages.
int32_t Listener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD && msg) {
        *((MissionCliMapLoad*)msg)->accept = 1;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// Children of the Game frame stand in as plain frames: the travel is what is looked at.
int32_t PlainChildProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A message without a frame id is answered with 0 here, since there is no frame for the
    // default procedure to work on.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Scans from mission 0 and returns the first mission of that map type. MISSIONS, one past the last
// index, means none was found, so a caller has to compare with it before using the result.
uint32_t MissionOfMapType(uint32_t type) {
    for (uint32_t m = 0; m < MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->type == type)
            return m;
    return MISSIONS;
}

class UiCtlDistrictLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kKey, kCharacter);
        // The counter is fixed because the authentication peer's replies are written in advance
        // and name the numbers 601 and 603. Another start value, or an extra request ahead of
        // them, would leave those replies unmatched.
        GcTransSetCounter(600);
        GrTestReset();
        // Preferences may already be set up by an earlier test in the same process, and TearDown
        // does not take them down.
        if (!PrefIsInitialized())
            PrefInitialize();
    }
    void TearDown() override {
        if (m_context) {
            // The frame work runs in the game's context, so it comes before Stop. The order goes
            // from user to used: the Game frame first, then its seams and the UI context, then the
            // mission events, and the frame system last.
            OnGame([this] {
                if (m_game && FrameIsValid(m_game))
                    FrameDestroy(m_game);
                // The seams still point at PlainChildProc after the test body, so a later test
                // would get plain children without this reset.
                UiGameSeamsReset();
                UiContextDestroy();
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    // Looked up by child code at each use, so it needs a live selector in m_selector.
    uint32_t List() const { return FrameGetChild(m_selector, UI_DISTRICT_CHILD_LIST); }

    uint32_t m_game = 0, m_selector = 0;
};

TEST_F(UiCtlDistrictLoopbackTest, AChosenDistrictReachesTheGamePeerAsMessage176) {
    const uint32_t mission = MissionOfMapType(1);
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kAuthOctet);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    // The authentication peer's script must contain the game peer's address with its port, before
    // that peer runs it. The first start therefore serves to obtain a port number; the peer is
    // then stopped, given that port and the script, and started again. The game peer takes the
    // same port on its own address.
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    // The numbers in the Expect steps are running totals of received messages, not counts per
    // step: 2, then 5, then 6. The closing 100 is more than this exchange sends, so the peer goes
    // on waiting instead of reaching the end of its script.
    authConfig.script = {
        MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
        AuthPeer::Send(Msg(9, {U32(601), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
        MsgPeerStep::Expect(6), // the district counts: three English (0) and two German (3) instances
        AuthPeer::Send(Msg(26, {U32(603), U32(2), U32(0), U32(3), U32(3), U32(2)})),
        MsgPeerStep::Expect(100)};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kGameOctet, port);
    // The player is number 5 and the party number 10 throughout this script; the test later waits
    // for party 10 before it opens the selector. The totals run 1, 2, 3, so the refusal goes out
    // after the travel message has arrived, not before.
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
        // The player leads a party of one.
        GamePeer::Send(Msg(465, {U32(10)})),
        GamePeer::Send(Msg(458, {U32(10), U32(5), U32(1)})),
        GamePeer::Send(Msg(466, {U32(10)})),
        GamePeer::Send(Msg(433, {U32(10), U32(1)})),
        MsgPeerStep::Expect(3), // the travel
        GamePeer::Send(Msg(443, {U32(3)})), // refused
        MsgPeerStep::Expect(100),
    };
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    // Maps the authentication server's name to 127.0.0.83. It has to be in place before Start,
    // which is given the port alone.
    const std::string hosts = "127.0.0." + std::to_string(kAuthOctet) + " " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(port);
    HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
    ASSERT_TRUE(device);
    OnGame([&] {
        PropContextGet()->flags = 0; // the list's fonts are made in the game's own context
        FrameInit(device);
        const uint32_t listener = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
        // Subscribed before the mission events are registered and the map is requested, so the
        // load message finds a frame that accepts it.
        FrameSubscribe(listener, UI_MSG_MISSION_MAP_LOAD);
        MissionCliSetCharacterId(kCharacter);
        MissionCliSetCharacterName(u"Own");
        MissionCliRegisterEvents();
        PrefSetValue(PREF_VALUE_LANGUAGE, 0);
    });
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    // The condition reads game state, so it is evaluated inside OnGame, and its result comes back
    // through a local captured by reference. Each turn also flushes queued messages, without which
    // a peer would wait for a message still held by the client.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return PumpUntil([&] {
            bool out = false;
            OnGame([&] {
                GcFlushTick(0);
                out = done();
            });
            return out;
        });
    };
    ASSERT_TRUE(pumpUntil([] { return MissionCliIsConnected() && PartyCliGetPlayerPartyId() == 10; }))
        << "game: " << game.Error() << "; auth: " << auth.Error();

    OnGame([&] {
        UiLanguageResetForTests(0, 0);
        UiGameSeamsReset();
        UiGameSeams* seams = UiGameGetSeams();
        // Replaced before UiGameProc runs, so that the Game frame creates its children from these
        // procedures.
        for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                             &seams->charCreateProc, &seams->storeProc, &seams->pregameProc, &seams->gameViewProc,
                             &seams->skillTextOfferProc, &seams->netCancelProc, &seams->reconnectProc})
            *p = PlainChildProc;
        UiContextCreate();
        m_game = FrameCreate(0, 0, 2, UiGameProc, nullptr, nullptr);
        FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME_SCREEN, PlainChildProc, nullptr, nullptr);
        GcSetTerritory(2);
        m_selector = FrameCreate(0, UI_DISTRICT_STYLE_TRAVEL, 0, UiCtlDistrictProc, nullptr, nullptr);
        // The current district is territory 2, language 0, instance 1. The later choice, language
        // 3 and instance 2, differs from it in both.
        UiDistrict current = {mission, 2, 0, 1};
        FrameSendMessage(m_selector, 70, &current, nullptr);
        // Opening the list asks the authentication server for the counts and waits.
        FrameSendMessage(List(), 79, nullptr, nullptr);
        FrameNotifyParent(List(), CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
        EXPECT_FALSE(CtlDropListIsOpen(List()));
        EXPECT_EQ(1u << UI_DISTRICT_WAIT_COUNTS, UiDistrictGetWaitBits(m_selector));
    });
    // Text for the failure message: the id of each message the peer received, followed by a slash
    // and the first word of its first field if it has one.
    const auto authIds = [&] {
        std::string ids;
        for (const PeerMsg& m : auth.Received())
            ids += " " + std::to_string(m.id) + (m.fields.empty() ? "" : "/" + std::to_string(m.fields[0].w[0]));
        return ids;
    };
    ASSERT_TRUE(pumpUntil([&] { return CtlDropListIsOpen(List()); })) << "the counts reopen it; auth got" << authIds();
    const std::vector<PeerMsg> asked = GamePeer::Of(auth.Received(), 11);
    // The list was opened by hand and then reopened by the answer. The reopening uses the counts
    // just received and sends no second request.
    ASSERT_EQ(1u, asked.size()) << "asked once";
    ASSERT_EQ(4u, asked[0].fields.size());
    EXPECT_EQ(2u, asked[0].fields[2].w[0]) << "territory";
    EXPECT_EQ(mission, asked[0].fields[3].w[0]);
    OnGame([&] {
        const uint32_t list = List();
        // The index of the advanced entry depends on how many instances are listed, so it is found
        // by value. The notification carries the index, not the value.
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemValue(list, i) == UI_DISTRICT_ADVANCED_VALUE)
                FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)i, nullptr);
        const uint32_t dialog = FrameGetChild(m_selector, UI_DISTRICT_CHILD_SELECTION_DIALOG);
        ASSERT_TRUE(dialog);
        const uint32_t languages = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_LANGUAGES);
        const uint32_t instances = FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_INSTANCES);
        FrameSendMessage(languages, 81, (void*)(uintptr_t)2, nullptr); // German
        // Message 81 sets the list's selection and the notification lets the dialog react to it,
        // here by refilling the instances for the new language.
        FrameNotifyParent(languages, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr);
        ASSERT_EQ(3u, CtlDropListGetCount(instances)) << "any, 1 and 2";
        FrameSendMessage(instances, 81, (void*)(uintptr_t)2, nullptr);
        FrameNotifyParent(FrameGetChild(dialog, UI_DISTRICT_DLG_CHILD_OK), 6, nullptr, nullptr);
        // This path goes straight to the travel wait; the test answers no confirmation box on the
        // way.
        EXPECT_EQ(1u << UI_DISTRICT_WAIT_TRAVEL, UiDistrictGetWaitBits(m_selector));
    });
    // The peer's received messages are read outside the game context, so this wait needs OnGame
    // for the flush alone.
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return !GamePeer::Of(game.Received(), 176).empty();
    })) << game.Error();
    const PeerMsg travel = GamePeer::Of(game.Received(), 176)[0];
    ASSERT_EQ(5u, travel.fields.size());
    std::vector<uint32_t> words;
    // Reduces each field to its first word, so the whole message can be compared in one step.
    for (const PeerField& f : travel.fields)
        words.push_back(f.w[0]);
    EXPECT_EQ((std::vector<uint32_t>{mission, 2, 2, 3, 1}), words);

    ASSERT_TRUE(pumpUntil([&] { return FrameIsEnabled(List()) && UiDistrictGetWaitBits(m_selector) == 0; }))
        << "the refusal gives the list back; " << game.Error();
}

} // namespace UiCtlDistrictLoopbackTestLocal
