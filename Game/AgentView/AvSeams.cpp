// AvSeams: the recorded calls the API's order tests read, the test factories of the
// views, and the answers of parts written later (the global congestion a test forces,
// the water level a test sets).
#include "Game/AgentView/AvLocal.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_calls;
bool s_recording;
bool s_congested;
AvSeamFactories s_factories;
bool s_waterLevelSet;
float s_waterLevel;

// Per-frame steps are recorded too; a test clears the list between frames.
void Record(const char* name) {
    if (!s_recording)
        return;
    if (!s_calls)
        s_calls = new std::vector<std::string>();
    if (s_calls->size() < 100000)
        s_calls->push_back(name);
}

} // namespace

void AvSeamRecord(const char* name) {
    Record(name);
}

void AvSeamSetRecording(bool on) {
    s_recording = on;
}

unsigned AvSeamCallCount() {
    return s_calls ? (unsigned)s_calls->size() : 0;
}

const char* AvSeamCall(unsigned index) {
    return s_calls && index < s_calls->size() ? (*s_calls)[index].c_str() : nullptr;
}

void AvSeamClearCalls() {
    delete s_calls;
    s_calls = nullptr;
}

void AvSeamSetCongestion(bool congested) {
    s_congested = congested;
}

void AvSeamSetFactories(const AvSeamFactories* factories) {
    s_factories = factories ? *factories : AvSeamFactories{};
}

const AvSeamFactories* AvSeamGetFactories() {
    return &s_factories;
}

void AvQueueValue(uint32_t value, AgentId agent) {
    Record(("AvQueueValue " + std::to_string(value) + " " + std::to_string(agent)).c_str());
}
bool AvSeamCongestionForced() {
    return s_congested;
}
// The water level of the ghosts that ride it: the map's, once a map is made; a test
// sets its own until the map world's water lands.
float AvMapGetWaterLevel() {
    if (s_waterLevelSet)
        return s_waterLevel;
    return MapIsCreated() ? MapGetWaterLevel() : 0.0f;
}
void AvSeamSetWaterLevel(bool set, float level) {
    s_waterLevelSet = set;
    s_waterLevel = level;
}
