// The item client end to end over loopback: after the mission client's join (the
// authentication peer answers the map request with the game peer's address), the game
// peer creates the player's inventory, four bags and twenty detailed items, places
// them, fills the weapon sets, adds gold, then moves, swaps and removes items; the
// client asks for a move and a split. The UI messages, a dump of the inventory through
// the getters and the peer's record of requests 113 and 116 equal the golden text beside
// this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed);
// the peer's close then resets the item client, whose tables end empty.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstMission.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Game/Item/ItemCliTestSupport.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <sstream>

namespace ItemCliLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;
using ItemCliTestSupportLocal::Count;

const uint8_t kItemLoopKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                  0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kItemLoopCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                        0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
constexpr uint8_t kItemLoopAuthOctet = 82, kItemLoopGameOctet = 92;

std::vector<std::string>* s_itemLoopClosed;

int32_t ItemLoopMissionListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD && msg) {
        *((MissionCliMapLoad*)msg)->accept = 1;
        return 1;
    }
    if (hdr->msgId == UI_MSG_MISSION_CLOSED && s_itemLoopClosed) {
        s_itemLoopClosed->push_back("closed");
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

PeerMsg Item352(uint32_t itemId, uint32_t type, uint32_t quantity, uint32_t flags = 0) {
    return Msg(352, {U32(itemId), U32(2000 + itemId), U32(type), U32(0), U32(0), U32(0), U32(0), U32(flags), U32(10),
                     U32(itemId * 10), U32(quantity), Text(u"Item " + std::u16string(1, (char16_t)('A' + itemId))),
                     Count(1), U32(0x00100000 | itemId)});
}

class ItemCliLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true);
        GcTransSetCounter(500);
        GcLoginData login = {};
        login.accountName = u"mira";
        login.characterName = u"Own";
        memcpy(login.key, kItemLoopKey, 16);
        memcpy(login.characterId, kItemLoopCharacter, 16);
        GcAccountStoreLogin(login);
        GrTestReset();
        s_itemLoopClosed = &m_closed;
        if (!PrefIsInitialized())
            PrefInitialize();
    }
    void TearDown() override {
        s_itemLoopClosed = nullptr;
        ItemCliTestSupportLocal::s_itemUiLines = nullptr;
        if (m_context) {
            OnGame([] {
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
    void StartClient(uint16_t port) {
        const std::string hosts = "127.0.0." + std::to_string(kItemLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, ItemLoopMissionListener, nullptr, nullptr);
            FrameSubscribe(listener, UI_MSG_MISSION_MAP_LOAD);
            FrameSubscribe(listener, UI_MSG_MISSION_CLOSED);
            ItemCliTestSupportLocal::ItemUiListen(&m_ui);
            MissionCliSetCharacterId(kItemLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            PrefSetValue(PREF_VALUE_LANGUAGE, 3);
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
        });
    }
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }
    // The player's inventory as the windows read it.
    static std::string Dump() {
        std::ostringstream out;
        const uint32_t inv = ItemCliGetPlayerInventoryId();
        out << "inventory " << inv << ": gold " << ItemCliInvGetGold(inv) << ", account gold "
            << ItemCliInvGetAccountGold(inv) << ", bundle " << ItemCliInvGetBundle(inv) << ", storage bags "
            << ItemCliInvGetStorageBagCount(inv) << ", active set " << ItemCliInvGetActiveSet(inv) << "\n";
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
            uint32_t first, second;
            ItemCliInvGetWeaponSet(inv, set, &first, &second);
            out << "set " << set << ": " << first << ", " << second << "\n";
        }
        for (uint32_t bagSlot = 0; bagSlot <= ITEM_BAG_SLOTS; ++bagSlot) {
            uint32_t bagId, bagType, slots;
            if (!ItemCliInvGetBag(inv, bagSlot, &bagId, &bagType, &slots))
                continue;
            out << (bagSlot == ITEM_BAG_SLOTS ? std::string("equipment") : "bag slot " + std::to_string(bagSlot))
                << ": bag " << bagId << ", type " << bagType << ", " << slots << " slots:";
            for (uint32_t slot = 0; slot < slots; ++slot) {
                const uint32_t item = ItemCliInvGetItem(inv, bagSlot, slot);
                if (!item) {
                    out << " -";
                    continue;
                }
                const ItemData* d = ItemCliGetData(item);
                out << " " << item << "(q" << d->quantity << " m" << (unsigned)d->equipSetMask;
                if (bagSlot == ITEM_BAG_SLOTS)
                    out << " shown " << ItemCliInvIsShownById(inv, item);
                out << ")";
            }
            out << "\n";
        }
        return out.str();
    }

    std::vector<std::string> m_ui;
    std::vector<std::string> m_closed;
};

TEST_F(ItemCliLoopbackTest, TheServerFillsThePlayersInventory) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kItemLoopAuthOctet);
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kItemLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    authConfig.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
                         AuthPeer::Send(Msg(9, {U32(501), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes),
                                                U32(0x77)})),
                         MsgPeerStep::Expect(100)};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kItemLoopGameOctet, port);
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
        // The player's inventory and its bags: two backpack bags, the equipment, a storage bag.
        GamePeer::Send(Msg(323, {U32(1), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(1), U32(0), U32(10), U32(10), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(1), U32(1), U32(11), U32(8), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(2), U32(0), U32(20), U32(9), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(4), U32(7), U32(30), U32(6), U32(0)})),
    };
    // Twenty items: a two-handed weapon, an off-hand, armour, a bundle, then stacks.
    const uint32_t types[20] = {2, 24, 0, 6, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 30, 30, 30, 30, 30, 30};
    for (uint32_t i = 1; i <= 20; ++i)
        gameConfig.script.push_back(
            GamePeer::Send(Item352(i, types[i - 1], i <= 4 ? 1 : 5, i == 1 ? ITEM_FLAG_TWO_HANDED : 0)));
    // Places: 1 to 3 into equipment slots 0 to 2, 5 to 14 into bag 10, 15 to 20 into bag 11;
    // item 4 stays out of the bags as the bundle.
    for (uint32_t i = 1; i <= 3; ++i)
        gameConfig.script.push_back(GamePeer::Send(Msg(317, {U32(1), U32(i), U32(20), U32(i - 1)})));
    for (uint32_t i = 5; i <= 14; ++i)
        gameConfig.script.push_back(GamePeer::Send(Msg(317, {U32(1), U32(i), U32(10), U32(i - 5)})));
    for (uint32_t i = 15; i <= 20; ++i)
        gameConfig.script.push_back(GamePeer::Send(Msg(317, {U32(1), U32(i), U32(11), U32(i - 15)})));
    for (const PeerMsg& m : {Msg(326, {U32(1), U32(1), U32(1), U32(0)}), Msg(327, {U32(1), U32(1)}),
                             Msg(336, {U32(1), U32(4)}), Msg(319, {U32(1), U32(5000)}), Msg(320, {U32(1), U32(70)}),
                             Msg(330, {U32(1), U32(5), U32(30), U32(0)}), Msg(337, {U32(1), U32(6), U32(15)}),
                             Msg(348, {U32(0), U32(20)})})
        gameConfig.script.push_back(GamePeer::Send(m));
    gameConfig.script.push_back(MsgPeerStep::Expect(4)); // the client's move and split
    gameConfig.script.push_back(MsgPeerStep::Close());
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    StartClient(port);
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return !m_ui.empty() && m_ui.back() == "F7 20";
    })) << game.Error();

    std::ostringstream text;
    for (const std::string& line : m_ui)
        text << line << "\n";
    bool moved = false, split = false;
    OnGame([&] {
        text << Dump();
        moved = ItemCliMoveRequest(7, 1, 7);
        split = ItemCliSplitRequest(8, 2, -1, 9);
        GcFlushTick(0);
    });
    EXPECT_TRUE(moved);
    EXPECT_TRUE(split);
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return !m_closed.empty();
    })) << game.Error();
    for (const PeerMsg& m : game.Received()) {
        if (m.id != 113 && m.id != 116)
            continue;
        text << "game peer got " << m.id << ":";
        for (const PeerField& f : m.fields)
            text << " " << f.w[0];
        text << "\n";
    }
    OnGame([&] {
        const ItemCliContext* c = ItemCliGetContext();
        text << "after the close: player inventory " << ItemCliGetPlayerInventoryId() << ", items "
             << c->m_itemArray.Count() << ", bags " << c->m_bagArray.Count() << ", inventories "
             << (c->inventoryTable.Head() ? "some" : "none") << "\n";
    });
    ExpectSourceFile("Tests/Game/Item/ItemCliLoopback.txt", text.str());
}

} // namespace ItemCliLoopbackTestLocal
