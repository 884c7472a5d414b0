// StoreFrameFixture: the store frame on the game's context against the shop peer over
// loopback: the network client connected to the peer, a frame system on the test
// device, the placeholder pages, and a parent standing for the Game frame (it answers
// the UI state "in the store" and records the store's notifications). Every wait is
// bounded and pumps the game context.
#pragma once

#include "Tests/Game/Net/Cli/GcTestSupport.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiGame.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Tests/Game/Ui/Store/StorePages.h"
#include "Tests/Peers/ShopPeer.h"

#include <memory>
#include <string>
#include <vector>

namespace StoreFrameFixture {

constexpr uint8_t kShopOctet = 93;
constexpr uint32_t kShopToken = 0x5107;

inline std::vector<uint32_t> s_parentNotes; // the store's notifications to its parent
inline uint32_t s_uiState = UI_STATE_IN_STORE;

inline int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->childCode == UI_GAME_CHILD_STORE && n->notifyId >= 6)
            s_parentNotes.push_back(n->notifyId);
    } else if (hdr->msgId == UI_MSG_UI_GET_STATE) {
        // As the Game frame: in the store while the store lives and is not on its way out.
        const uint32_t store = FrameGetChild(hdr->frameId, UI_GAME_CHILD_STORE);
        if (result && store && !FrameIsDestroying(store))
            *(uint32_t*)result = s_uiState;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class StoreFrameTest : public GcTest {
public:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcAccountResetForTests();
        GcTransSetCounter(700);
        s_posted.clear();
        s_parentNotes.clear();
        s_uiState = UI_STATE_IN_STORE;
        m_script = std::make_shared<ShopPeer::Script>();
        m_script->catalogue = ShopPeer::Catalogue(1, 4, 5.0f);
        m_script->currency = 1;
    }
    void TearDown() override {
        if (m_context) {
            OnGame([this] {
                if (m_parent && FrameIsValid(m_parent))
                    FrameDestroy(m_parent);
                FrameShutdown();
                StorePages::Release();
                FrameFormTestReset();
                StoreSeamsReset();
                StoreBackdropSetBuildForTests(nullptr);
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        SndObserverStop();
        GcTest::TearDown();
        GrTestReset();
        GcAccountResetForTests();
        GcAuthResetForTests();
    }

    // Connects to the shop peer and opens the store with the record; waits for the start
    // page unless told not to.
    void Open(StoreCreateRecord record = {kShopToken, 0, 0}, bool waitReady = true,
              const std::function<void()>& beforeCreate = nullptr) {
        m_peer = std::make_unique<CMsgPeer>();
        ASSERT_TRUE(m_peer->Start(ShopPeer::Config(kShopOctet, m_script))) << m_peer->Error();
        const std::string hosts = "127.0.0." + std::to_string(kShopOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(m_peer->Port());
        ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer->Error();
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
        ASSERT_TRUE(device);
        OnGame([&] {
            FrameInit(device);
            StoreSeamsReset();
            // This context is not the interactive one that graphics needs: the frame tests
            // draw nothing and build no backdrop models.
            StoreBackdropSetBuildForTests([](HModel*) {});
            StorePages::Install();
            UiErrorShownReset();
            m_parent = FrameCreate(0, 0, 2, ParentProc, nullptr, nullptr);
            FrameSubscribe(m_parent, UI_MSG_UI_GET_STATE);
            if (beforeCreate)
                beforeCreate();
            m_store = FrameCreate(m_parent, FRAME_STYLE_MOUSE_NORMALIZED, UI_GAME_CHILD_STORE, StoreProc, &record,
                                  nullptr);
        });
        if (waitReady) {
            ASSERT_TRUE(WaitState(STORE_STATE_START_PAGE)) << Requests();
        }
    }

    StoreFrameView View() {
        StoreFrameView view = {};
        OnGame([&] { StoreFrameGetView(m_store, &view); });
        return view;
    }
    bool Alive() {
        bool alive = false;
        OnGame([&] { alive = FrameIsValid(m_store) && !FrameIsDestroying(m_store); });
        return alive;
    }
    // Pumps the game context (sending what the network client queued) until done.
    bool Pump(const std::function<bool()>& done, uint32_t ms = 10000) {
        return PumpUntil(
            [&] {
                bool result = false;
                OnGame([&] {
                    GcFlushTick(0);
                    result = done();
                });
                return result;
            },
            ms);
    }
    bool WaitState(int32_t state) {
        return Pump([&] {
            StoreFrameView view = {};
            return StoreFrameGetView(m_store, &view) && view.state == state && FrameIsEnabled(m_store);
        });
    }
    // Waits until the peer has received `count` store requests in all.
    bool WaitRequests(size_t count) {
        return Pump([&] { return ShopPeer::Ids(m_peer->Received()).size() >= count; });
    }
    size_t RequestCount() { return ShopPeer::Ids(m_peer->Received()).size(); }
    std::string Requests() { return m_peer ? ShopPeer::Transcript(m_peer->Received()) : std::string(); }
    std::vector<uint32_t> RequestIds() { return ShopPeer::Ids(m_peer->Received()); }
    // Lets queued requests go out and their replies come back.
    void Settle(unsigned frames = 40) {
        for (unsigned k = 0; k < frames; ++k) {
            AdvanceMs(1);
            EventPump(Now(), 1);
            OnGame([] { GcFlushTick(0); });
        }
    }
    // Pumps until no request has arrived at the peer for a tenth of a second (replies to
    // what went before have come back and asked for what they ask for).
    void Quiet() {
        for (unsigned round = 0; round < 50; ++round) {
            const size_t before = RequestCount();
            Pump([] { return false; }, 100);
            if (RequestCount() == before)
                return;
        }
    }
    void Call(const std::function<void()>& call) { OnGame(call); }
    bool Notify(int32_t code, uint32_t notifyId, uintptr_t data = 0, void* extra = nullptr) {
        bool sent = false;
        OnGame([&] { sent = StorePages::Notify(m_store, code, notifyId, data, extra); });
        return sent;
    }
    void Broadcast(uint32_t msgId, uintptr_t value) {
        OnGame([&] { FrameBroadcastMessage(msgId, (const void*)value, nullptr); });
    }
    // A reply as the network client posts it: frame message 66 to the subscribers.
    void Reply(uint32_t code, const std::vector<uint8_t>& bytes) {
        OnGame([&] { GcPostEvent(code, bytes.data(), (uint32_t)bytes.size()); });
        for (unsigned k = 0; k < 3; ++k) {
            AdvanceMs(1);
            EventPump(Now(), 1);
        }
    }
    uint32_t Child(int32_t code) {
        uint32_t child = 0;
        OnGame([&] { child = FrameGetChild(m_store, code); });
        return child;
    }
    bool Enabled(uint32_t frame) {
        bool enabled = false;
        OnGame([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // The children of the store, as codes.
    std::vector<int32_t> Children() {
        std::vector<int32_t> out;
        OnGame([&] {
            for (int32_t code = 0; code <= STORE_CHILD_LANGUAGE_TEXT; ++code)
                if (const uint32_t child = FrameGetChild(m_store, code); child && !FrameIsDestroying(child))
                    out.push_back(code);
        });
        return out;
    }
    bool HasChild(int32_t code) {
        const std::vector<int32_t> c = Children();
        return std::find(c.begin(), c.end(), code) != c.end();
    }
    // Error boxes the store opened (child code, kind, error).
    std::vector<std::tuple<int32_t, uint32_t, uint32_t>> Errors() {
        std::vector<std::tuple<int32_t, uint32_t, uint32_t>> out;
        for (const UiErrorShownRecord& r : UiErrorShownSupport::s_records)
            if (r.parent == m_store)
                out.emplace_back(r.childCode, r.kind, r.error);
        return out;
    }

    CShopCart* Cart() {
        CShopCart* cart = nullptr;
        OnGame([&] { FrameBroadcastMessage(STORE_MSG_CART_QUERY, nullptr, &cart); });
        return cart;
    }
    void AddItem(uint32_t item) {
        CShopCart* cart = Cart();
        OnGame([&] { CartAddItem(cart, item); });
    }
    void SetState(int32_t state, int32_t next, int32_t prev = -1) {
        OnGame([&] {
            FrameEnable(m_store, 1);
            StoreFrameSetStateForTests(m_store, state, next, prev);
        });
    }
    // Log lines of the store since the test began.
    unsigned StoreLogLines() {
        std::lock_guard<std::mutex> guard(s_logLock);
        unsigned n = 0;
        for (const GcLogLine& line : s_log)
            n += line.text.find(u"Store:") != std::u16string::npos;
        return n;
    }
    unsigned Clicks() {
        unsigned n = 0;
        OnGame([&] {
            for (unsigned k = 0; k < SndObserverCount(); ++k)
                n += SndObserverGet(k)->kind == SND_OBSERVED_PLAY;
        });
        return n;
    }

    std::shared_ptr<ShopPeer::Script> m_script;
    std::unique_ptr<CMsgPeer> m_peer;
    uint32_t m_parent = 0, m_store = 0;
};

} // namespace StoreFrameFixture
