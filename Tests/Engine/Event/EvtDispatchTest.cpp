// Handler tables: order of calls, changes during a dispatch, the reserved timer id.
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace EvtDispatchTestLocal {

namespace {

// Each handler appends one letter, so the string shows the order of calls as well as their number.
std::string s_calls;
// The table that SelfRemoving and Reentrant change or call from inside a dispatch. SetUp points it
// at the fixture's member, so it is valid only while a test of that fixture runs.
EvtDispatch* s_table;

void HandlerA(EventDispatch*, const void*) {
    s_calls += 'A';
}
void HandlerB(EventDispatch*, const void*) {
    s_calls += 'B';
}
void HandlerC(EventDispatch*, const void*) {
    s_calls += 'C';
}
void SelfRemoving(EventDispatch* d, const void*) {
    s_calls += 'S';
    EvtDispatchUnregister(s_table, d->id, SelfRemoving);
}
void Stopper(EventDispatch* d, const void*) {
    s_calls += 'X';
    *d->stop = 1;
}
void Reentrant(EventDispatch* d, const void*) {
    s_calls += 'R';
    // Bounds the recursion. With A ahead of this handler the string grows by two letters a level,
    // so the fourth R finds eight letters and does not nest again. With B behind it, the whole run
    // gives "ARARARARB".
    if (s_calls.size() < 8)
        EvtDispatchCall(s_table, EVENT_MODE_LIVE, d->id, 0, nullptr, nullptr);
}

struct EvtDispatchFixture : ::testing::Test {
    EvtDispatch table;
    void SetUp() override {
        EvtDispatchInit(&table);
        s_table = &table;
        s_calls.clear();
    }
    void TearDown() override { EvtDispatchDestroy(&table); }
    // Clearing first makes the result cover this dispatch alone, while the table keeps whatever
    // the handlers changed in it.
    std::string Run(unsigned id) {
        s_calls.clear();
        EvtDispatchCall(&table, EVENT_MODE_LIVE, id, 0, nullptr, nullptr);
        return s_calls;
    }
};

TEST_F(EvtDispatchFixture, PriorityFirstThenRegistrationOrder) {
    EvtDispatchRegister(&table, 35, HandlerA, 0);
    EvtDispatchRegister(&table, 35, HandlerB, 0);
    // A higher priority runs earlier, so C passes A and B although it is registered last.
    EvtDispatchRegister(&table, 35, HandlerC, 1);
    EXPECT_EQ(Run(35), "CAB");
    EvtDispatchRegister(&table, 35, HandlerA, -5); // the same handler twice: called twice
    EXPECT_EQ(Run(35), "CABA");
    EXPECT_EQ(Run(34), ""); // tables are per id
}

TEST_F(EvtDispatchFixture, ChangesDuringDispatchKeepThePlace) {
    struct Case {
        const char* name;
        EventHandler first;
        std::string expectFirstRun;
        std::string expectSecondRun;
    };
    const Case cases[] = {
        {"self-unregister", SelfRemoving, "SAB", "AB"},
        {"stop flag", Stopper, "X", "X"},
    };
    for (const Case& c : cases) {
        // SetUp has already initialised the table, so it is destroyed before each new start.
        // Without this the second case would still hold the A and B of the first.
        EvtDispatchDestroy(&table);
        EvtDispatchInit(&table);
        // Priority 1 puts the handler under test ahead of A and B, so it acts while two handlers
        // are still to be called.
        EvtDispatchRegister(&table, 2, c.first, 1);
        EvtDispatchRegister(&table, 2, HandlerA, 0);
        EvtDispatchRegister(&table, 2, HandlerB, 0);
        EXPECT_EQ(Run(2), c.expectFirstRun) << c.name;
        // The second run shows what lasted: S has left the table, while the stopper removed
        // nothing and cuts the dispatch short again.
        EXPECT_EQ(Run(2), c.expectSecondRun) << c.name;
    }
}

TEST_F(EvtDispatchFixture, UnregisterRemovesTheFirstMatchOnly) {
    EvtDispatchRegister(&table, 3, HandlerA, 0);
    EvtDispatchRegister(&table, 3, HandlerB, 0);
    EvtDispatchRegister(&table, 3, HandlerA, 0);
    // Of the two A entries the one ahead of B goes, which leaves "BA"; dropping the later one
    // would leave "AB".
    EvtDispatchUnregister(&table, 3, HandlerA);
    EXPECT_EQ(Run(3), "BA");
    EvtDispatchUnregister(&table, 3, HandlerC); // not registered: nothing happens
    EXPECT_EQ(Run(3), "BA");
}

TEST_F(EvtDispatchFixture, NestedDispatchReachesOnlyHandlersBeforeTheOuterPosition) {
    EvtDispatchRegister(&table, 5, HandlerA, 2);
    EvtDispatchRegister(&table, 5, Reentrant, 1);
    EvtDispatchRegister(&table, 5, HandlerB, 0);
    // Outer: A, R (inner: A, R (inner: A, R, ...)); each inner dispatch stops at the
    // marker of the dispatch around it, so only the outermost one goes on to B.
    std::string calls = Run(5);
    EXPECT_EQ(calls.substr(0, 4), "ARAR");
    EXPECT_EQ(calls.find('B'), calls.size() - 1) << calls; // only the outermost reaches B
}

using EvtDispatchDeathTest = EvtTest;

TEST_F(EvtDispatchDeathTest, NoHandlerForTheTimerId) {
    EvtDispatch table;
    EvtDispatchInit(&table);
    EXPECT_ASSERT_DEATH(EvtDispatchRegister(&table, EVENT_TIMER, HandlerA, 0), "id != EVENT_TIMER");
    EXPECT_ASSERT_DEATH(EvtDispatchRegister(&table, EVENTS, HandlerA, 0), "id < EVENTS");
    EXPECT_ASSERT_DEATH(EvtDispatchRegister(&table, 1, nullptr, 0), "handler");
    EvtDispatchDestroy(&table);
    // Through the public face, inside a context.
    EXPECT_ASSERT_DEATH(
        {
            EventContext* context = EventContextCreate(HandlerA, 0, nullptr, nullptr);
            PropContextSet(context->property);
            EventRegisterHandler(EVENT_TIMER, HandlerA, 0);
        },
        "id != EVENT_TIMER");
    // No context is set here. The id and the handler are valid, so only the missing context can
    // stop the call.
    EXPECT_ASSERT_DEATH(EventRegisterHandler(1, HandlerA, 0), "PropContextGet()");
}

} // namespace

} // namespace EvtDispatchTestLocal
