// PrefTestFixture: a fresh preference store on fake clocks, with an event context of
// its own so that setters, dirty marks and flush timers run as on the game thread.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Game/Lang/LangApi.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <vector>

class PrefTest : public EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        setenv("LC_ALL", "fr_FR.UTF-8", 1); // the user's language: French (2)
        LangReset();
        ParamResetForTests();
        PrefResetForTests();
        PrefDataStandInReset();
        FrameStandInReset();
        GrStandInReset();
        GcStandInReset();
        PrefInitialize();
        FrameStandInReset(); // forget what the defaults announced
        EvtCreateRecord record = {};
        m_context = EvtContextCreate(&record);
        ASSERT_TRUE(m_context);
        EventPump(EvtTest::Now(), 1); // delivers the start: the context's clock runs
        Enter();
        m_context->contextTime = TimeGetMs();
    }
    void TearDown() override {
        m_context->flags &= ~(uint32_t)EVENT_FLAG_PLAYBACK;
        Leave();
        EventQuit();
        PumpToEnd();
        PrefResetForTests();
        unsetenv("LC_ALL");
        LangReset();
        EvtTest::TearDown();
    }
    void Enter() { PropContextSet(m_context->property); }
    void Leave() { PropContextSet(nullptr); }
    // Moves the context's clock on and fires the timers that are due, as a step does.
    void Advance(uint32_t ms) {
        const uint32_t t = TimeAdvance(ms);
        m_context->contextTime = t;
        EvtTimerFire(&m_context->timers, t);
    }
    uint32_t Now() { return TimeGetMs(); }
    static std::vector<PrefDataStandInCall> Writes() {
        const PrefDataStandInCall* calls;
        unsigned count = PrefDataStandInGetCalls(&calls);
        std::vector<PrefDataStandInCall> out;
        for (unsigned i = 0; i < count; ++i)
            if (calls[i].kind != 2) // the local read at start-up is not a write
                out.push_back(calls[i]);
        return out;
    }
    static std::vector<FrameStandInMessage> Messages() {
        const FrameStandInMessage* messages;
        unsigned count = FrameStandInGetMessages(&messages);
        return std::vector<FrameStandInMessage>(messages, messages + count);
    }

    EventContext* m_context = nullptr;
};
