// AgentMinute: the minute of the server's movement messages that the agent suites play
// (straight into the handlers, or from the game peer over loopback) and the agent trace
// they compare with one stored text: time steps every 100 ms, thirty colliding agents
// added, moved into each other (contacts, detours, arrivals at target agents), turned,
// teleported, hidden and shown, a 2-second silence of the time messages, a remove-all
// and re-adds. The trace holds every notification and each agent's position in both
// worlds every 250 ms when either moved.
#pragma once

#include "Engine/Agent/AgLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Fixtures/AgentTrace.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

namespace AgentMinute {

inline constexpr uint32_t RUN_MS = 60000;
inline constexpr uint32_t FRAME_MS = 16;
inline constexpr uint32_t SAMPLE_MS = 250;
inline constexpr unsigned AGENTS = 30;

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

inline std::string AddLine(uint32_t at, AgentId id, float x, float y) {
    uint32_t def = id % 2 ? 1 : 2;
    return Format("%u 32 agent=%u creationValue=%u def=%u flags=1 position=%g,%g facing=1,0 facingMode=1 "
                  "maxSpeed=%g moveSpeed=1 boundingRadius=%g teamRadius=5 targetPoint=inf,inf segmentPoint=inf,inf\n",
                  at, id, id * 10, def, x, y, 150.0 + 10.0 * (id % 5), 15.0 + (id % 3) * 5.0);
}

// The minute's messages.
inline std::string Script() {
    std::string text = "0 31 time=1000\n";
    std::multimap<uint32_t, std::string> lines;
    for (uint32_t t = 100; t <= RUN_MS; t += 100)
        if (t <= 30000 || t > 32100) // the silence
            lines.emplace(t, Format("%u 30 time=100\n", t));
    lines.emplace(32100, "32100 30 time=2100\n"); // the server's clock after the silence
    // Thirty agents on a grid of rows 600 apart, pairs facing each other.
    for (AgentId id = 1; id <= AGENTS; ++id) {
        float x = 1000.0f + 1200.0f * (float)((id - 1) % 2) + 2400.0f * (float)(((id - 1) / 2) % 3);
        float y = 1000.0f + 600.0f * (float)((id - 1) / 6);
        lines.emplace(50 + 10 * id, AddLine(50 + 10 * id, id, x, y));
    }
    // Head-on pairs: each walks to where the other stands (contacts, then detours).
    for (AgentId id = 1; id <= AGENTS; id += 2) {
        float x = 1000.0f + 2400.0f * (float)(((id - 1) / 2) % 3);
        float y = 1000.0f + 600.0f * (float)((id - 1) / 6);
        lines.emplace(2000, Format("2000 41 agent=%u point=%g,%g\n", id, x + 1200.0f, y));
        lines.emplace(2000, Format("2000 41 agent=%u point=%g,%g\n", id + 1, x, y));
    }
    // Turns, a facing, a slower walk and walks to target agents.
    lines.emplace(12000, "12000 46 agent=3 targetAngle=1.5 rate=2\n");
    lines.emplace(12000, "12000 46 agent=4 targetAngle=inf rate=1\n");
    lines.emplace(12500, "12500 37 agent=5 direction=0,1 facingMode=1\n");
    lines.emplace(13000, "13000 45 agent=4\n");
    lines.emplace(14000, "14000 43 agent=7 moveSpeed=0.5 facingMode=1\n");
    lines.emplace(14000, "14000 41 agent=7 point=5000,5000\n");
    lines.emplace(15000, "15000 42 agent=9 point=3400,1600 targetAgent=10\n");
    lines.emplace(15000, "15000 42 agent=11 point=5800,1600 targetAgent=12\n");
    lines.emplace(16000, "16000 40 agent=7\n");
    // Teleports, flags, a speed and a team token.
    lines.emplace(20000, "20000 44 agent=13 point=8000,1000\n");
    lines.emplace(20000, "20000 44 agent=14 point=8000,2000\n");
    lines.emplace(21000, "21000 47 agent=15 teamToken=4\n");
    lines.emplace(21000, "21000 47 agent=16 teamToken=4\n");
    lines.emplace(22000, "22000 39 agent=17 maxSpeed=400\n");
    lines.emplace(22000, "22000 41 agent=17 point=9500,500\n");
    lines.emplace(25000, "25000 38 agent=18 flags=3\n");
    lines.emplace(26000, "26000 41 agent=19 point=100,9900\n");
    lines.emplace(29000, "29000 38 agent=18 flags=1\n");
    // During the silence the predicted world slows down and stops.
    lines.emplace(30500, "30500 41 agent=20 point=9000,9000\n");
    lines.emplace(33000, "33000 34 agent=21 value=99\n");
    lines.emplace(35000, "35000 33 agent=22\n");
    // Everything goes; ten agents come back and walk into each other again.
    lines.emplace(40000, "40000 34 agent=0 value=0\n");
    for (AgentId id = 1; id <= 10; ++id) {
        float x = 2000.0f + 1000.0f * (float)((id - 1) % 2);
        float y = 2000.0f + 500.0f * (float)((id - 1) / 2);
        lines.emplace(40200 + 10 * id, AddLine(40200 + 10 * id, id, x, y));
        lines.emplace(42000, Format("42000 41 agent=%u point=%g,%g\n", id, id % 2 ? x + 1000.0f : x - 1000.0f, y));
    }
    lines.emplace(50000, "50000 33 agent=1\n");
    lines.emplace(51000, AddLine(51000, 1, 500, 500));
    for (const auto& [at, line] : lines)
        text += line;
    return text;
}


inline uint32_t AsyncTime() {
    return AgGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
}



// Writes the trace of the agents of the current context: notifications as they are
// delivered (through the test factory's objects), the messages as they are handed on
// and the positions after each frame.
class Recorder {
public:
    Recorder() {
        s_trace = &m_trace;
        g_agentNoteHook = Note;
    }
    ~Recorder() {
        g_agentNoteHook = nullptr;
        s_trace = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Message(const AgentTraceStep& step) {
        m_trace += Format("%6u message %u line %u\n", m_local, step.record[0], step.line);
    }
    // After a frame of ms.
    void Frame(uint32_t ms) {
        uint32_t before = m_local;
        m_local += ms;
        if (m_local / SAMPLE_MS == before / SAMPLE_MS)
            return;
        for (AgentId id = 1; id <= AGENTS; ++id) {
            CAgent* s = AgAgentFind(WORLD_SYNC, id);
            CAgent* a = AgAgentFind(WORLD_ASYNC, id);
            if (!s || !a || !AgentExists(id) || !AgPointIsValid(s->m_point) || !AgPointIsValid(a->m_point))
                continue;
            MapPoint ps = s->PositionOrSegmentEnd(s->Now());
            MapPoint pa = a->PositionOrSegmentEnd(a->Now());
            Seen now = {ps.x, ps.y, pa.x, pa.y};
            auto it = m_seen.find(id);
            if (it != m_seen.end() && it->second.sx == now.sx && it->second.sy == now.sy &&
                it->second.ax == now.ax && it->second.ay == now.ay)
                continue;
            m_seen[id] = now;
            m_trace += Format("%6u   agent %2u sync (%9.3f, %9.3f) at %6u  async (%9.3f, %9.3f) at %6u\n", m_local,
                              id, ps.x, ps.y, s->Now(), pa.x, pa.y, a->Now());
        }
    }
    // Removes every agent (their objects go) and closes the trace.
    const std::string& End() {
        AgentRemoveAll(true);
        m_trace += Format("end: %u objects made, %u destroyed\n", g_agentObjectsCreated, g_agentObjectsDestroyed);
        return m_trace;
    }

private:
    struct Seen {
        float sx, sy, ax, ay;
    };
    static inline std::string* s_trace;
    static void Note(const AgentNotifyRecord* note) {
        *s_trace += Format("%6u %s\n", AsyncTime(), AgentTestNoteText(*note).c_str());
    }
    std::string m_trace;
    uint32_t m_local = 0;
    std::map<AgentId, Seen> m_seen;
};

inline std::vector<AgentTraceStep> Steps() {
    std::vector<AgentTraceStep> steps;
    std::string error;
    EXPECT_TRUE(AgentTraceParse(Script(), &steps, &error)) << error;
    return steps;
}

} // namespace AgentMinute
