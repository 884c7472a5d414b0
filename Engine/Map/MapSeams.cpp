// MapSeams: the map facade's answers to its callers until the map world's own code
// replaces each of them, one definition per function.
//
// The line of sight answers as a test scripts it (a hit and its fraction) and counts
// the queries asked.
#include "Engine/Map/Map.h"

namespace {

bool s_hit;
float s_fraction = 1.0f;
unsigned s_rays;
uint32_t s_lastFlags;
bool s_walkable;

} // namespace

int MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float* distance, float) {
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2])
        return 0;
    ++s_rays;
    s_lastFlags = flags;
    if (!s_hit)
        return 0;
    if (distance)
        *distance = s_fraction;
    return 1;
}

bool MapIsPointWalkable(const MapPoint&) {
    return s_walkable;
}

void MapSeamSetWalkable(bool walkable) {
    s_walkable = walkable;
}

void MapSeamSetWorld(bool hit, float fraction) {
    s_hit = hit;
    s_fraction = fraction;
}

unsigned MapSeamRayCount() {
    return s_rays;
}

uint32_t MapSeamLastRayFlags() {
    return s_lastFlags;
}

void MapSeamReset() {
    s_hit = false;
    s_fraction = 1.0f;
    s_rays = 0;
    s_lastFlags = 0;
    s_walkable = false;
}

// ---- forwards of the map facade to its later parts -------------------------------------------------
// Each answers its part's failure value and records the call, in call order.
#include "Base/Rtl/Array.h"
#include "Engine/Map/MapLocal.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;
bool s_textureSucceeds = true;
std::vector<uint8_t> s_textureData;

void Record(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

} // namespace

unsigned MapSeamCallCount() {
    return (unsigned)s_calls.size();
}

const char* MapSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}

void MapSeamClearCalls() {
    s_calls.clear();
    s_textureSucceeds = true;
    s_textureData.clear();
}

void MapSeamSetBloatTexture(bool succeed, const uint8_t* newData, uint32_t bytes) {
    s_textureSucceeds = succeed;
    s_textureData.assign(newData, newData + (newData ? bytes : 0));
}

bool MapBloatTexture(uint32_t bytes, const void*, TArray<uint8_t>* newData) {
    Record("MapBloatTexture(%u)", bytes);
    if (newData && !s_textureData.empty())
        ArrayAssign(newData, s_textureData.data(), (unsigned)s_textureData.size());
    return s_textureSucceeds;
}

void MapVisReset() {
    Record("MapVisReset");
}
void MapVisDebugRelease() {
    Record("MapVisDebugRelease");
}
void EnvSetHazeScale(float scale) {
    Record("EnvSetHazeScale(%g)", scale);
}
void ZnSetDensity(unsigned density) {
    Record("ZnSetDensity(%u)", density);
}
void PropsSetDetail(unsigned detail) {
    Record("PropsSetDetail(%u)", detail);
}
void TrnSetWindowScale(unsigned scale) {
    Record("TrnSetWindowScale(%u)", scale);
}
void TrnSetLodFactor(void* terrain, float factor) {
    Record("TrnSetLodFactor(%s, %g)", terrain ? "terrain" : "null", factor);
}
void TrnPrefsSet(unsigned pref, uint32_t value) {
    Record("TrnPrefsSet(%u, %u)", pref, value);
}
uint32_t TrnPrefsGet(unsigned pref) {
    Record("TrnPrefsGet(%u)", pref);
    return 0;
}
void TrnPrefsApply(void*) {
    Record("TrnPrefsApply");
}
void TrnSetBudget(unsigned level) {
    Record("TrnSetBudget(%u)", level);
}
void TrnSetUpdateEnabled(void*, unsigned enabled) {
    Record("TrnSetUpdateEnabled(%u)", enabled);
}
void PropsSetFadeEnabled(void*, unsigned enabled) {
    Record("PropsSetFadeEnabled(%u)", enabled);
}
void ZnSetActive(void*, unsigned active) {
    Record("ZnSetActive(%u)", active);
}
void MapSoundSetChannels(void*, unsigned ambient, unsigned exclusive) {
    Record("MapSoundSetChannels(%u, %u)", ambient, exclusive);
}
