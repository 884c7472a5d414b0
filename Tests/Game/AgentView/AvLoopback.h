// AvLoopback: the agent-view scenes' movement messages played by the game peer over a
// loopback connection, so that the views follow agents the network client fed.
//
// The network client runs in an event context of its own that shares the scene's
// agent and client state (the slots of the property context current at Start), so the
// messages it receives land in the scene's agents and the agents' notices reach the
// scene's views. Each message goes out with a ping behind it only when the client's
// frame-time messages (9) reach that step's count; Deliver sends them and pumps the
// client up to that ping, so each message is handled between the same frames as when
// played straight into the handlers. The counts go up by two a step, which absorbs an
// agents' clock message (11 or 12) sent between two steps.
#pragma once

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Param/Param.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Fixtures/AgentTrace.h"
#include "Tests/Peers/GamePeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class AvLoopbackFeed {
public:
    AvLoopbackFeed() = default;
    AvLoopbackFeed(const AvLoopbackFeed&) = delete;
    AvLoopbackFeed& operator=(const AvLoopbackFeed&) = delete;
    ~AvLoopbackFeed() { Stop(); }

    // Starts the peer with the steps and connects the client; false (with Error())
    // when the connection could not be made.
    bool Start(const std::vector<AgentTraceStep>& steps, uint8_t hostOctet) {
        std::vector<PeerMsg> messages;
        for (const AgentTraceStep& step : steps)
            messages.push_back(AgentTracePeerMsg(step));
        return Start(messages, hostOctet);
    }
    // The same with any server messages as the steps (a join or a map load among them).
    bool Start(const std::vector<PeerMsg>& messages, uint8_t hostOctet) {
        m_scene = PropContextGet();
        if (!EvtContextCount()) {
            // A scene without event contexts of its own: the client is pumped here only.
            static const EventHooks s_hooks = {[](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
                                               [] {}, [](bool) {}};
            EventSetHooks(&s_hooks);
            EventResetForTests();
            m_ownHooks = true;
        }
        ExeIoInitialize();
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcConnSetTestSeed(0);
        ExeAddrSetHosts("", 0, true); // no authentication server: only the game peer is reached
        GcConnSetProtocolHandler(GC_KIND_AUTH, [](uint32_t, ExeIoSocket*, uint32_t, const void*, void**) { return 1; });
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcAccountResetForTests();
        GcGameResetForTests(true);
        GcLoginData login = {};
        login.accountName = u"mira";
        login.characterName = u"Aldra";
        for (uint8_t i = 0; i < 16; ++i) {
            login.key[i] = (uint8_t)(0xB0 + i);
            login.characterId[i] = (uint8_t)(0xD0 + i);
        }
        GcAccountStoreLogin(login);

        MsgPeerConfig config = GamePeer::Config(hostOctet, 0);
        config.timeoutMs = 120000; // a drawn frame may take its time between two steps
        config.script = {MsgPeerStep::Expect(1)}; // the system report
        for (size_t i = 0; i < messages.size(); ++i) {
            config.script.push_back(MsgPeerStep::Expect(CountBefore(i)));
            config.script.push_back(GamePeer::Send(messages[i]));
            config.script.push_back(GamePeer::Send(GamePeer::Msg(13, {GamePeer::U32(Ping(i))})));
        }
        if (!m_peer.Start(config))
            return false;

        s_feed = this;
        const unsigned before = EvtContextCount();
        EvtCreateRecord record = {};
        record.startHandler = OnStart;
        m_context = EvtContextCreate(&record);
        if (!m_context)
            return false;
        for (int i = 0; i < 10000 && (EvtContextCount() == before || !m_started); ++i)
            PumpOnce();
        if (!m_started)
            return false;
        ExeAddr address = {};
        address.family = EXE_ADDR_FAMILY_INET;
        address.address = htonl(0x7F000000u | hostOctet);
        ExeAddrSetPort(9, &address);
        OnClient([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
        return Pump([&] { return !m_peer.Received().empty(); });
    }

    // Hands step i (the next one) to the peer and pumps the client until it has
    // handled it; false when it did not arrive in time.
    bool Deliver(size_t i) {
        for (size_t have = m_peer.Received().size(); have < CountBefore(i); have = m_peer.Received().size()) {
            OnClient([] {
                const uintptr_t words[] = {9, 0};
                MsgConnSend(GcGetGameConn(), words, 2);
                GcFlushTick(0);
            });
            if (!m_peer.WaitReceived(have + 1, 20000))
                return false;
        }
        return Pump([&] {
            uint32_t latest = 0, average = 0;
            OnClient([&] { GcGetPingStats(&latest, &average); });
            return latest == Ping(i);
        });
    }

    // The client's context ends (the network client with it) and the peer stops.
    void Stop() {
        if (m_context) {
            const unsigned before = EvtContextCount();
            OnClient([] { EventContextEnd(); });
            for (int i = 0; i < 100000 && EvtContextCount() == before; ++i)
                PumpOnce();
            m_context = nullptr;
            GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
            GcGameResetForTests(true);
            GcAccountResetForTests();
            ExeAddrResetHosts();
            ParamResetForTests();
            s_feed = nullptr;
        }
        m_peer.Stop();
        if (m_ownHooks) {
            EventSetHooks(nullptr);
            m_ownHooks = false;
        }
        PropContextSet(m_scene);
    }

    std::string Error() { return m_peer.Error(); }

    // The peer's received messages of the id, once at least count of them arrived (the
    // client pumped meanwhile); fewer when they did not arrive in time.
    std::vector<PeerMsg> Await(uint32_t id, size_t count) {
        Pump([&] { return GamePeer::Of(m_peer.Received(), id).size() >= count; });
        return GamePeer::Of(m_peer.Received(), id);
    }

private:
    static size_t CountBefore(size_t step) { return 2 + 2 * step; }
    static uint32_t Ping(size_t step) { return (uint32_t)(step % 4000) + 1; }

    // The slots the client's context shares with the scene (the event slot stays its own).
    static constexpr unsigned kShared[] = {PROP_SLOT_AGENT,   PROP_SLOT_CHARACTER, PROP_SLOT_MAP,   PROP_SLOT_GADGET,
                                           PROP_SLOT_ITEM,    PROP_SLOT_MISSION,   PROP_SLOT_PARTY, PROP_SLOT_GUILD,
                                           PROP_SLOT_CINEMATIC};

    static void OnStart(EventDispatch*, const void*) {
        AvLoopbackFeed* self = s_feed;
        for (unsigned i = 0; i < std::size(kShared); ++i) {
            self->m_own[i] = PropContextGetSlot(kShared[i]);
            if (self->m_scene && self->m_scene->slots[kShared[i]])
                PropContextSetSlot(kShared[i], self->m_scene->slots[kShared[i]]);
        }
        EventRegisterHandler(EVENT_END, OnEnd, 0);
        self->m_port = self->m_peer.Port();
        GcInit(self->m_port);
        // The agents' notices reach the views inside the client's message handling, as
        // in the game, whose one context is the interactive one: graphics objects the
        // views make there need an interactive property context.
        PropContextGet()->flags = 0;
        self->m_started = true;
    }
    // The client stops while the shared state is still there; the context's own
    // slots come back before its property context goes.
    static void OnEnd(EventDispatch*, const void*) {
        GcShutdown();
        AvLoopbackFeed* self = s_feed;
        for (unsigned i = 0; i < std::size(kShared); ++i)
            PropContextSetSlot(kShared[i], self->m_own[i]);
    }

    void OnClient(const std::function<void()>& call) {
        PropContextSet(m_context->property);
        call();
        PropContextSet(m_scene);
    }
    void PumpOnce() {
        EvtFakeClock::s_us += 1000; // moves the fake clock on when a fixture installed it
        EventPump(ExeTimeGetMs(), 1);
        PropContextSet(m_scene);
    }
    bool Pump(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            PumpOnce();
            OnClient([] { GcFlushTick(0); });
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static inline AvLoopbackFeed* s_feed;
    PropContext* m_scene = nullptr;
    CMsgPeer m_peer;
    EventContext* m_context = nullptr;
    void* m_own[std::size(kShared)] = {};
    uint32_t m_port = 0;
    bool m_started = false;
    bool m_ownHooks = false;
};

} // namespace
