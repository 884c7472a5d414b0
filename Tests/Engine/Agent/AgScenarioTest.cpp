// A scripted half minute of twenty agents, compared line by line with a stored trace.
//
// The driver creates agents of two kinds, moves, turns, stops, teleports, removes and
// re-adds them at 16 ms frames; the trace holds every notification with its time and
// every agent's position and facing each 500 ms. QV_UPDATE_GOLDEN=1 (with
// QV_SOURCE_DIR) writes the stored trace anew; read it before committing it.
#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace AgScenarioTestLocal {

namespace {

// Runs a fixed random script against a fresh world and collects one text line for every command,
// delivered notification and position sample. RunScript owns that text and lends it to Line
// through s_trace, while the notification hook adds its lines during the frames. All choices come
// from one Dice passed along by reference, so adding, dropping or reordering a draw changes
// everything after it and with it the stored trace. The test runs the script twice and compares
// the two texts before it looks at the stored one.
constexpr unsigned AGENTS = 20;
constexpr unsigned FRAME_MS = 16;
constexpr unsigned RUN_MS = 30000;
constexpr unsigned SAMPLE_MS = 500;
constexpr float PI = 3.1415927f;

// Valid only while RunScript is running; Line writes through it without a check.
std::string* s_trace;

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *s_trace += text;
    *s_trace += '\n';
}

uint32_t AsyncTime() {
    return AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
}

void TraceNote(const AgentNotifyRecord* note) {
    Line("%6u %s", AsyncTime(), AgentTestNoteText(*note).c_str());
}

// The script's own dice, so the run depends on nothing outside this file.
struct Dice {
    uint32_t state = 12345;
    uint32_t Next() {
        // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. The low
        // bits of such a generator repeat after short periods, so Next drops the lowest eight.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    // Below(10001) can return 10000, so both ends can be reached and the values between lie on
    // 10000 equal steps.
    float Range(float low, float high) { return low + (high - low) * (float)Below(10001) / 10000.0f; }
};

// The agents differ by id alone, apart from their places: agent 6 is a gadget with a maximum speed
// of 300, may turn while moving and has facing mode 7, while agent 7 is a character at 150 without
// the flag and with mode 8.
void Add(AgentId id, Dice& dice) {
    AgentTestSpec spec{.agent = id};
    spec.def = id % 2 ? QV_AGENTDEF_CHAR : QV_AGENTDEF_GADGET;
    spec.x = dice.Range(500, 9500);
    spec.y = dice.Range(500, 9500);
    spec.maxSpeed = 150.0f + 25.0f * (float)(id % 7);
    spec.flags = id % 3 == 0 ? (uint32_t)AGENT_FLAG_TURN_WHILE_MOVING : 0u;
    spec.facingMode = 1 + id % 8;
    AgentTestAdd(spec);
}

float Clamp(float v) {
    return v < 0 ? 0 : v > 10000 ? 10000 : v;
}

// The id and the action are both drawn before the agent is looked up, so these two draws are used
// up even when nothing can be done. The action is a percentage compared with rising limits: 45 in
// 100 move, 20 turn, 10 stop, 7 stop turning, 10 teleport and 8 remove. The notification values
// carry the command and the agent, as 2007 for a turn of agent 7.
void Act(Dice& dice) {
    AgentId id = 1 + dice.Below(AGENTS);
    uint32_t action = dice.Below(100);
    if (!AgentExists(id)) {
        // A removed agent comes back once its removal has been delivered.
        if (!AgAgentFind(WORLD_SYNC, id)) {
            Line("%6u add %u", AsyncTime(), id);
            Add(id, dice);
        }
        return;
    }
    if (action < 45) {
        float xy[2];
        AgentGetPositionXY(xy, id);
        MapPoint target = AgentTestPoint(Clamp(xy[0] + dice.Range(-1500, 1500)), Clamp(xy[1] + dice.Range(-1500, 1500)));
        float speed = dice.Range(0.2f, 1.0f);
        uint32_t mode = dice.Below(16);
        Line("%6u move %u to (%.1f, %.1f) speed %.3f mode %u", AsyncTime(), id, target.x, target.y, speed, mode);
        AgentMoveTo(id, target, speed, mode, 1000 + id);
    } else if (action < 65) {
        bool endless = dice.Below(4) == 0;
        // An endless turn skips the draw of the angle, so the two kinds use up different numbers
        // of draws.
        float angle = endless ? std::numeric_limits<float>::infinity() : dice.Range(-PI, PI);
        float rate = dice.Range(0.5f, 4.0f);
        Line("%6u turn %u to %.4f at %.3f", AsyncTime(), id, angle, rate);
        AgentRotateTo(id, angle, rate, 2000 + id);
    } else if (action < 75) {
        Line("%6u stop %u", AsyncTime(), id);
        AgentStop(id, 3000 + id);
    } else if (action < 82) {
        Line("%6u stop turning %u", AsyncTime(), id);
        AgentStopRotation(id, 4000 + id);
    } else if (action < 92) {
        MapPoint p = AgentTestPoint(dice.Range(0, 10000), dice.Range(0, 10000));
        Line("%6u teleport %u to (%.1f, %.1f)", AsyncTime(), id, p.x, p.y);
        // Moves the predicted copy only; the server's copy stays where it was.
        AgAgentGet(WORLD_ASYNC, id)->SetPosition(p);
    } else {
        Line("%6u remove %u", AsyncTime(), id);
        AgentTestRemove(id);
    }
}

void Sample() {
    for (AgentId id = 1; id <= AGENTS; ++id) {
        if (!AgentExists(id))
            continue;
        float xy[2], facing[2];
        AgentGetPositionXY(xy, id);
        AgentGetFacing(facing, id);
        Line("%6u   agent %2u at (%9.3f, %9.3f) facing (%7.4f, %7.4f)", AsyncTime(), id, xy[0], xy[1], facing[0],
             facing[1]);
    }
}

std::string RunScript() {
    std::string trace;
    s_trace = &trace;
    AgentTestScope scope;
    AgentTestResetNotes();
    MapSeamSetWalkable(true);
    AgentTestSetUpWorld();
    // Set before the first add, so the trace also holds the notifications of the initial twenty
    // agents.
    g_agentNoteHook = TraceNote;
    Dice dice;
    for (AgentId id = 1; id <= AGENTS; ++id)
        Add(id, dice);
    for (uint32_t elapsed = 0; elapsed < RUN_MS; elapsed += FRAME_MS) {
        if (dice.Below(6) == 0) // about ten commands a second
            Act(dice);
        AgentTestFrame(FRAME_MS);
        // Frames do not land on multiples of 500, so a sample is taken after the frame that passes
        // one: from 496 to 512 the quotient goes from 0 to 1, and the first sample is written at
        // 512 ms of the run.
        if ((elapsed + FRAME_MS) / SAMPLE_MS != elapsed / SAMPLE_MS)
            Sample();
    }
    AgentRemoveAll(true);
    Line("%6u end: %u objects made, %u destroyed", AsyncTime(), g_agentObjectsCreated, g_agentObjectsDestroyed);
    // The hook has to go before s_trace is set to null, because a notification delivered later
    // would make Line write through the null pointer.
    g_agentNoteHook = nullptr;
    MapSeamReset();
    s_trace = nullptr;
    return trace;
}

TEST(AgScenario, TwentyAgentsForThirtySecondsFollowTheStoredTrace) {
    std::string trace = RunScript();
    EXPECT_EQ(RunScript(), trace) << "the same script gives the same trace, byte for byte";

    AgentTestExpectGolden(trace, "AgentScenario.txt");
}

} // namespace

} // namespace AgScenarioTestLocal
