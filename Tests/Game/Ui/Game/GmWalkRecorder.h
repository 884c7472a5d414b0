// GmWalkRecorder: a recorder in place of what walking asks of the game (the character
// module, the camera, the ground pick, the event timers). Every call becomes a line;
// the script answers the questions (the player's agent, its position and facing, the
// camera's look vector, the ground under the pointer). Facings given to the character
// become its facing, as the character module does. Timers run out on the test clock.
#pragma once

#include "Game/Ui/Game/GmWalkLocal.h"

#include "Base/Rtl/Time.h"
#include "Engine/Map/Map.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace GmWalkRecorder {

struct Script {
    uint32_t agent = 7;     // the walking player's agent
    uint32_t ownPlayer = 0; // the player who has it; 0: any player
    bool valid = true;
    float position[2] = {1000.0f, 2000.0f};
    float facing[2] = {1.0f, 0.0f};
    float look[3] = {0.0f, 1.0f, 0.5f}; // the camera looks north and down
    bool moving = false;
    bool pathing = false;
    bool freeLook = false;
    bool ground = true; // the ray meets the ground
    float hit[3] = {1500.0f, 2500.0f, 0.0f};
    uint32_t hitPlane = 3;
    bool mapPoint = false;
    float mapPointXY[2] = {0.0f, 0.0f};
};

struct Timer {
    EventHandler handler;
    uintptr_t argument;
    uint32_t due;
};

inline Script s_script;
inline std::vector<std::string> s_calls;
inline std::vector<Timer> s_timers;

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

inline void Log(const std::string& line) {
    s_calls.push_back(line);
}

// Four decimals, without the sign of a value that rounds to zero.
inline float Round(float v) {
    return v > -0.00005f && v < 0.00005f ? 0.0f : v;
}

inline const GmWalkWorld kWorld = {
    TimeGetMs,
    [](uint32_t player) -> uint32_t {
        return player && (!s_script.ownPlayer || player == s_script.ownPlayer) ? s_script.agent : 0;
    },
    [](uint32_t) { return s_script.valid; },
    [](uint32_t, MapPoint* out) {
        *out = MapPoint{s_script.position[0], s_script.position[1], 0, 0};
    },
    [](uint32_t) { return s_script.moving; },
    [] { return s_script.pathing; },
    [](float out[2]) {
        out[0] = s_script.facing[0];
        out[1] = s_script.facing[1];
    },
    [](const float d[2]) {
        s_script.facing[0] = d[0];
        s_script.facing[1] = d[1];
        Log(Format("face %.4f,%.4f", Round(d[0]), Round(d[1])));
    },
    [](const float d[2], float distance, float forward, float strafe, bool remember) {
        Log(Format("move %.4f,%.4f %g f%g s%g%s", Round(d[0]), Round(d[1]), distance, forward, strafe,
                   remember ? "" : " predict"));
    },
    [](float rate) { Log(Format("turn %.4f", rate)); },
    [] { Log("stop"); },
    [](const GmWalkPoint& p) { Log(Format("point %g,%g plane %u data %u", p.x, p.y, p.plane, p.data)); },
    [](const GmWalkPoint& p) { Log(Format("map point %g,%g plane %u", p.x, p.y, p.plane)); },
    [](float out[3]) {
        out[0] = s_script.look[0];
        out[1] = s_script.look[1];
        out[2] = s_script.look[2];
    },
    [] { return s_script.freeLook; },
    [](uint32_t mode, uint32_t value) { Log(Format("cam %u %u", mode, value)); },
    [] { Log("turn key noted"); },
    // A straight-down ray through the screen point, from height 1000 to the ground.
    [](float out[3], float x, float y, int option) {
        out[0] = x;
        out[1] = y;
        out[2] = option ? 0.0f : -1000.0f;
    },
    [](const float[3], const float[3], uint32_t* plane, float point[3]) {
        if (!s_script.ground)
            return false;
        *plane = s_script.hitPlane;
        point[0] = s_script.hit[0];
        point[1] = s_script.hit[1];
        point[2] = s_script.hit[2];
        return true;
    },
    [](const MapPoint& p) { Log(Format("cursor %g,%g plane %u", p.x, p.y, p.plane)); },
    [](uint32_t, float out[2]) {
        out[0] = s_script.mapPointXY[0];
        out[1] = s_script.mapPointXY[1];
        return s_script.mapPoint;
    },
    [](float seconds, EventHandler handler, uintptr_t argument) {
        s_timers.push_back(Timer{handler, argument, TimeGetMs() + (uint32_t)(seconds * 1000.0f + 0.5f)});
    },
    [](EventHandler handler, uintptr_t argument) {
        for (size_t i = 0; i < s_timers.size(); ++i)
            if (s_timers[i].handler == handler && s_timers[i].argument == argument) {
                s_timers.erase(s_timers.begin() + (ptrdiff_t)i);
                return;
            }
    },
};

// The timers due by now run out, in the order they were added.
inline void FireDue() {
    const uint32_t now = TimeGetMs();
    for (size_t i = 0; i < s_timers.size();) {
        if ((int32_t)(now - s_timers[i].due) >= 0) {
            const Timer timer = s_timers[i];
            s_timers.erase(s_timers.begin() + (ptrdiff_t)i);
            EventTimerData data = {timer.argument, 0.0f};
            timer.handler(nullptr, &data);
        } else {
            ++i;
        }
    }
}

inline void Install() {
    s_script = Script{};
    s_calls.clear();
    s_timers.clear();
    GmWalkSetWorld(&kWorld);
}

inline std::vector<std::string> Take() {
    std::vector<std::string> calls;
    calls.swap(s_calls);
    return calls;
}

} // namespace GmWalkRecorder
