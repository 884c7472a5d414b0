// The item client end to end over loopback: after the mission client's join (the
// authentication peer answers the map request with the game peer's address), the game
// peer creates the player's inventory, four bags and twenty detailed items, places
// them, fills the weapon sets, adds gold, then moves, swaps and removes items; the
// client asks for a move and a split. The UI messages, a dump of the inventory through
// the getters and the peer's record of requests 113 and 116 equal the golden text beside
// this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it before it is committed);
// the peer's close then resets the item client, whose tables end empty.
//
// A second scene sends detailed weapons, armour, an upgrade component, a book with its
// cells and a stack, reads every item through the queries, and decodes the composed
// names and descriptions with the text engine over string files written for the ids
// they use (each string shows its id and the parameters it fills); then the peer opens a
// trade, the client offers two items and gold, locks and accepts. Both the decoded texts
// and the trade (UI messages and the peer's record) equal golden texts.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstMission.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Fixtures/ItemWriter.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Game/Item/ItemCliTestSupport.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <map>
#include <set>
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
        GcTestStoreLogin(kItemLoopKey, kItemLoopCharacter);
        GcTransSetCounter(500);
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
    // The authentication peer, which sends the client to the game peer's address (the
    // same port) for the mission's map; 0 when it cannot start.
    uint16_t StartAuth(CMsgPeer* auth, uint32_t mission) {
        MsgPeerConfig authConfig = AuthPeer::Config(kItemLoopAuthOctet);
        if (!auth->Start(authConfig)) {
            ADD_FAILURE() << auth->Error();
            return 0;
        }
        const uint16_t port = auth->Port();
        auth->Stop();
        authConfig.port = port;
        ExeAddr gameAddress = Addr(0x7F000000u | kItemLoopGameOctet, port);
        PeerBytes gameAddressBytes(24);
        GcAddrStore(gameAddressBytes.data(), &gameAddress);
        authConfig.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
                             AuthPeer::Send(Msg(9, {U32(501), U32(0x5E5E), U32(mission),
                                                    AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
                             MsgPeerStep::Expect(100)};
        if (!auth->Start(authConfig)) {
            ADD_FAILURE() << auth->Error();
            return 0;
        }
        return port;
    }
    // The game peer's side of the join: the client is in the mission's map once the
    // language report has arrived (two messages received).
    static std::vector<MsgPeerStep> JoinSteps(uint32_t mission) {
        PeerBytes serverTime(8, 0);
        return {
            MsgPeerStep::Expect(1), // the system report
            GamePeer::Send(Msg(365, {U32(0)})),
            GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
            GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                     PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"),
                                     AuthPeer::Blob(serverTime)})),
            MsgPeerStep::Expect(2), // the language report
        };
    }
    // Joins the mission's map (the client's request; the peers answer).
    bool Join(uint32_t mission, CMsgPeer* auth, CMsgPeer* game) {
        if (!PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) {
            ADD_FAILURE() << auth->Error() << game->Error();
            return false;
        }
        OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
        return true;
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
    const uint16_t port = StartAuth(&auth, mission);
    ASSERT_TRUE(port);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kItemLoopGameOctet, port);
    gameConfig.script = JoinSteps(mission);
    gameConfig.script.insert(gameConfig.script.end(), {
        // The player's inventory and its bags: two backpack bags, the equipment, a storage bag.
        GamePeer::Send(Msg(323, {U32(1), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(1), U32(0), U32(10), U32(10), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(1), U32(1), U32(11), U32(8), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(2), U32(0), U32(20), U32(9), U32(0)})),
        GamePeer::Send(Msg(318, {U32(1), U32(4), U32(7), U32(30), U32(6), U32(0)})),
    });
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
    ASSERT_TRUE(Join(mission, &auth, &game));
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

// ---- the decoded scene ---------------------------------------------------------------------------

// A coded text of one string id without parameters.
std::u16string CodedId(uint32_t id) {
    if (id < WORD_DIGIT_BASE)
        return std::u16string(1, (char16_t)(WORD_VALUE_BASE + id));
    return {(char16_t)(WORD_BIT_MORE | (WORD_VALUE_BASE + id / WORD_DIGIT_BASE)),
            (char16_t)(WORD_VALUE_BASE + id % WORD_DIGIT_BASE)};
}

// The string ids of coded texts with the placeholders their segments fill, read by a
// walk of our own over the word format (the client validated the texts it built).
class IdCollector {
public:
    // placeholder names: "num1" to "num6", "str1" to "str3"
    std::map<uint32_t, std::set<std::string>> ids;

    void Add(const std::u16string& coded) {
        m_end = coded.data() + coded.size() + 1;
        if (!Level(coded.data()))
            ADD_FAILURE() << "a coded text the walk cannot read";
    }

private:
    const char16_t* m_end = nullptr;

    const char16_t* Value(const char16_t* p) const {
        while (p && p < m_end && (*p & WORD_BIT_MORE))
            ++p;
        return p && p < m_end ? p + 1 : nullptr;
    }
    const char16_t* Literal(const char16_t* p) const {
        while (p < m_end && *p != TERM_INTERMEDIATE)
            ++p;
        return p < m_end ? p + 1 : nullptr;
    }
    const char16_t* Level(const char16_t* p) {
        while (p && p < m_end) {
            if (*p == TERM_FINAL || *p == TERM_INTERMEDIATE)
                return p + 1;
            if (*p == CONCAT_LITERAL) {
                p = Literal(p + 1);
                continue;
            }
            if (*p == CONCAT_CODED)
                ++p;
            uint64_t id = 0;
            while (p < m_end && (*p & WORD_BIT_MORE))
                id = (id + (*p++ & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
            if (p >= m_end)
                return nullptr;
            id += *p++ - WORD_VALUE_BASE;
            if (p < m_end && (*p & WORD_BIT_MORE))
                p = Value(p); // a key
            std::set<std::string>& placeholders = ids[(uint32_t)id];
            while (p && p < m_end && *p > CONCAT_LITERAL) {
                const unsigned kind = *p++ - WORD_VALUE_BASE;
                if (kind >= PARAM_NUM1 && kind <= PARAM_NUM6) {
                    placeholders.insert("num" + std::to_string(kind));
                    p = Value(p);
                } else if (kind >= PARAM_STR1 && kind <= PARAM_STR3) {
                    placeholders.insert("str" + std::to_string(kind - PARAM_STR1 + 1));
                    p = Literal(p);
                } else if (kind >= PARAM_SEG1 && kind <= PARAM_SEG3) {
                    placeholders.insert("str" + std::to_string(kind - PARAM_SEG1 + 1));
                    p = Level(p);
                } else {
                    p = Value(p); // carried data, never printed
                }
            }
        }
        return nullptr;
    }
};

constexpr uint32_t kSceneStringsPerFile = 256;
constexpr uint32_t kSceneStringFileBase = 7000;

// Decodes coded texts with the text engine in a property context of its own, over
// string files in the default archive that hold, for every id the texts use, a text
// naming the id and its placeholders: "<2357 num1=%num1% str1=%str1%>".
std::vector<std::u16string> DecodeScene(const std::vector<std::u16string>& coded) {
    IdCollector collector;
    for (const std::u16string& text : coded)
        collector.Add(text);
    StringFileSet set;
    set.stringsPerFile = kSceneStringsPerFile;
    for (uint32_t k = 0; k * kSceneStringsPerFile < TEXT_STRING_ID_NONE; ++k) {
        set.fileIds.push_back(kSceneStringFileBase + k);
        set.absent.insert(k);
    }
    for (const auto& [id, placeholders] : collector.ids) {
        const std::string number = std::to_string(id);
        std::u16string text = u"<" + std::u16string(number.begin(), number.end());
        for (const std::string& name : placeholders) {
            const std::u16string wide(name.begin(), name.end());
            text += u" " + wide + u"=%" + wide + u"%";
        }
        set.records[id] = StringRecordPlain(text + u">");
        set.absent.erase(id / kSceneStringsPerFile);
    }
    for (unsigned k = 0; k < set.fileIds.size(); ++k) {
        if (set.absent.count(k))
            continue;
        const StringBytes bytes = set.File(k);
        char16_t idPath[8];
        FileIdToPath(idPath, set.fileIds[k]);
        uint32_t error = 0;
        HFile file = FileOpen(idPath, FILE_OPEN_WRITE, &error);
        EXPECT_TRUE(file) << error;
        if (file) {
            FileWrite(file, bytes.data(), (uint32_t)bytes.size());
            HandleClose(file);
        }
    }

    static std::map<uintptr_t, std::u16string>* s_results;
    std::map<uintptr_t, std::u16string> results;
    s_results = &results;
    PropContext* outer = PropContextGet();
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    TextSetDownloadProc([](uint32_t) {}, kSceneStringsPerFile);
    const std::vector<std::u16string> paths = set.Paths();
    std::vector<const char16_t*> pointers;
    for (const std::u16string& path : paths)
        pointers.push_back(path.c_str());
    TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
    for (size_t i = 0; i < coded.size(); ++i)
        TextDecodeAsync(coded[i].c_str(), [](uintptr_t param, const char16_t* text) { (*s_results)[param] = text; },
                        i);
    for (unsigned i = 0; i < 10000 && results.size() < coded.size(); ++i) {
        TextUpdate(0);
        ExeSleep(1);
    }
    TextRecycleBuffers();
    PropContextSet(outer);
    PropContextDestroy(context);
    s_results = nullptr;
    std::vector<std::u16string> decoded;
    for (size_t i = 0; i < coded.size(); ++i)
        decoded.push_back(results.count(i) ? results[i] : u"(not decoded)");
    return decoded;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

std::vector<std::string>* s_tradeLines;

int32_t TradeUiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_tradeLines)
        return FrameDefProc(hdr, msg, result);
    char line[64];
    snprintf(line, sizeof(line), "trade ui %#x", (unsigned)hdr->msgId);
    std::string text = line;
    if (hdr->msgId == UI_MSG_TRADE_ITEM_ADDED || hdr->msgId == UI_MSG_TRADE_ITEM_REMOVED ||
        hdr->msgId == UI_MSG_TRADE_OFFER_COUNT)
        text += " " + std::to_string(((const uint32_t*)msg)[0]);
    if (hdr->msgId == UI_MSG_TRADE_SESSION)
        text += " " + std::to_string(((const uint32_t*)msg)[0]) + " " + std::to_string(((const uint32_t*)msg)[1]);
    s_tradeLines->push_back(text);
    return 1;
}

TEST_F(ItemCliLoopbackTest, DetailedItemsDecodeAndATradeCompletes) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    uint32_t attribute = 0;
    while (attribute < ITEM_ATTRIBUTES && ConstItemGetAttribute(attribute) == TEXT_STRING_ID_NONE)
        ++attribute;
    ASSERT_LT(attribute, ITEM_ATTRIBUTES);

    // A sword with a damage range, a requirement line and a colour; armour with its
    // armour line and a condition; an upgrade component named by its attribute; a book
    // whose row has two cells; a stack of twelve.
    using W = uint32_t;
    auto word = [](W id, W arg = 0, W low8 = 0) { return ItemWriterWord(id, arg, low8); };
    std::vector<ItemFields> items(5);
    items[0] = {.itemId = 31, .type = 2, .name = CodedId(500), .code = {word(584, 9, 4), word(3), word(555, 0, 9), word(589, 3)}};
    items[1] = {.itemId = 32, .type = 4, .name = CodedId(501), .code = {word(620, 0, 10), word(645, 2)}};
    items[2] = {.itemId = 33, .type = 8, .name = CodedId(502), .code = {(7u << 20) | 0x20000 | (attribute << 1)}};
    items[3] = {.itemId = 34, .type = 43, .name = CodedId(503), .code = {ItemWriterValueWord(647, 4)}};
    items[4] = {.itemId = 35, .type = 11, .quantity = 12, .name = CodedId(504), .code = {}};

    CMsgPeer auth;
    const uint16_t port = StartAuth(&auth, mission);
    ASSERT_TRUE(port);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kItemLoopGameOctet, port);
    gameConfig.script = JoinSteps(mission);
    gameConfig.script.push_back(GamePeer::Send(Msg(323, {U32(1), U32(0)})));
    gameConfig.script.push_back(GamePeer::Send(Msg(318, {U32(1), U32(1), U32(0), U32(10), U32(10), U32(0)})));
    for (uint32_t i = 0; i < items.size(); ++i) {
        gameConfig.script.push_back(GamePeer::Send(ItemWriterDetailed(items[i])));
        gameConfig.script.push_back(GamePeer::Send(Msg(317, {U32(1), U32(items[i].itemId), U32(10), U32(i)})));
    }
    gameConfig.script.push_back(GamePeer::Send(
        Msg(311, {U32(4), U32(0), Text(CodedId(600)), Text(CodedId(601)), Text(u""), Text(u"")})));
    gameConfig.script.push_back(GamePeer::Send(
        Msg(311, {U32(4), U32(1), Text(CodedId(602)), Text(u""), Text(u""), Text(CodedId(603))})));
    // The trade: the partner invites and offers an item and gold; each of the client's
    // requests (add, add, lock, accept) is granted; the trade then closes.
    const std::vector<MsgPeerStep> trade = {
        GamePeer::Send(Msg(0, {U32(77)})),
        MsgPeerStep::Expect(3), // the answer to the invitation
        GamePeer::Send(Msg(4, {U32(901), U32(1)})),
        GamePeer::Send(Msg(3, {U32(1200)})),
        GamePeer::Send(Msg(2, {U32(TRADE_STATUS_OFFER_COUNT), U32(1)})),
        MsgPeerStep::Expect(4),
        GamePeer::Send(Msg(1, {U32(0)})),
        MsgPeerStep::Expect(5),
        GamePeer::Send(Msg(1, {U32(0)})),
        MsgPeerStep::Expect(6),
        GamePeer::Send(Msg(1, {U32(0)})),
        MsgPeerStep::Expect(7),
        GamePeer::Send(Msg(1, {U32(0)})),
        GamePeer::Send(Msg(9, {})),
        MsgPeerStep::Close(),
    };
    gameConfig.script.insert(gameConfig.script.end(), trade.begin(), trade.end());
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    std::vector<std::string> tradeLines;
    s_tradeLines = &tradeLines;
    StartClient(port);
    OnGame([] {
        const uint32_t frame = FrameCreate(0, 0, 0, TradeUiListener, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_TRADE_SESSION, UI_MSG_TRADE_PARTNER_GOLD, UI_MSG_TRADE_OFFER_COUNT,
                            UI_MSG_TRADE_DONE, UI_MSG_TRADE_REFUSED, UI_MSG_TRADE_ITEM_ADDED,
                            UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_TRADE_ENDED, UI_MSG_TRADE_CLOSED})
            FrameSubscribe(frame, id);
    });
    ASSERT_TRUE(Join(mission, &auth, &game));
    auto pumpTo = [&](size_t count) {
        return PumpUntil([&] {
            OnGame([] { GcFlushTick(0); });
            bool done = false;
            OnGame([&] { done = tradeLines.size() >= count; });
            return done;
        });
    };
    ASSERT_TRUE(pumpTo(1)) << game.Error(); // the invitation, after every item

    // Every item through the queries; its coded texts kept for the decode.
    std::ostringstream text;
    std::vector<std::u16string> coded;
    std::vector<std::string> labels;
    OnGame([&] {
        auto keep = [&](const std::string& label, const char16_t* codedText) {
            labels.push_back(label);
            coded.push_back(codedText ? codedText : u"");
            if (!codedText)
                coded.back() = CodedId(0);
        };
        for (const ItemFields& f : items) {
            const uint32_t id = f.itemId;
            uint32_t components = 0;
            const uint32_t componentKind = ItemCliGetComponents(id, &components);
            text << "item " << id << ": type " << (unsigned)ItemCliGetData(id)->type << ", quantity " << ItemCliGetQuantity(id)
                 << ", equippable " << ItemCliIsEquippable(id) << ", components " << componentKind << "/"
                 << components << ", book " << ItemCliGetBook(id) << ", bag slot " << ItemCliGetBagSlot(id)
                 << ", equipped slot " << ItemCliGetEquippedSlot(id) << "\n";
            const char16_t *name = nullptr, *description = nullptr;
            ItemCliGetName(id, ITEM_NAME_WITH_QUANTITY, ItemCliGetQuantity(id), &name, &description);
            keep("item " + std::to_string(id) + " name", name);
            if (description)
                keep("item " + std::to_string(id) + " description", description);
            ItemBookCell cell;
            for (uint32_t column = 0; column < 2; ++column)
                if (ItemCliGetBookCell(id, column, &cell))
                    for (unsigned t = 0; t < 4; ++t)
                        if (cell.text[t] && *cell.text[t])
                            keep("item " + std::to_string(id) + " book cell " + std::to_string(column) + "." +
                                     std::to_string(t),
                                 cell.text[t]);
        }
        keep("gold 1500", ItemCliFormatGold(1500, 0));
    });

    // The trade, driven as the window drives it: one request at a time.
    bool asked = false;
    OnGame([&] { asked = TradeCliAddItem(35, 5); });
    ASSERT_TRUE(asked);
    ASSERT_TRUE(pumpTo(5)) << game.Error(); // the partner's offer, then the item added
    OnGame([&] { asked = TradeCliAddItem(31, 1); });
    ASSERT_TRUE(asked);
    ASSERT_TRUE(pumpTo(7)) << game.Error();
    OnGame([&] { asked = TradeCliLockOffer(300); });
    ASSERT_TRUE(asked);
    ASSERT_TRUE(pumpTo(8)) << game.Error();
    uint32_t ownGold = 0, ownCount = 0, partnerGold = 0, partnerCount = 0;
    OnGame([&] {
        const TradeOfferEntry* entries;
        TradeCliGetOwnOffer(&ownGold, &ownCount, &entries);
        TradeCliGetPartnerOffer(&partnerGold, &partnerCount, &entries);
        asked = TradeCliAccept();
    });
    ASSERT_TRUE(asked);
    ASSERT_TRUE(PumpUntil([&] {
        OnGame([] { GcFlushTick(0); });
        return !m_closed.empty();
    })) << game.Error();
    s_tradeLines = nullptr;

    const std::vector<std::u16string> decoded = DecodeScene(coded);
    for (size_t i = 0; i < decoded.size(); ++i)
        text << labels[i] << ": " << Narrow(decoded[i]) << "\n";
    text << "own offer before accepting: gold " << ownGold << ", " << ownCount << " items; partner's: gold "
         << partnerGold << ", " << partnerCount << " items\n";
    for (const std::string& line : tradeLines)
        text << line << "\n";
    for (const PeerMsg& m : game.Received()) {
        if (m.id > 7)
            continue;
        text << "game peer got trade request " << m.id << ":";
        for (const PeerField& f : m.fields)
            text << " " << f.w[0];
        text << "\n";
    }
    ExpectSourceFile("Tests/Game/Item/ItemCliScene.txt", text.str());
}

} // namespace ItemCliLoopbackTestLocal
