// EnvMembers: what the fireworks and the water do with the environment's calls until
// their own files land: each records the call with its arguments and answers nothing
// (no models appended, no reflection request). Their files replace these definitions
// one member at a time.
#include "Engine/Map/Environment/EnvLocal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct EnvFireworks {
    uint32_t colorSet;
};

namespace {

std::vector<std::string> s_calls;
std::vector<MapWaterParams> s_water;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

std::string Narrow(const char16_t* name) {
    if (!name)
        return "none";
    std::string text;
    for (; *name; ++name)
        text += *name < 128 ? (char)*name : '?';
    return text.empty() ? "\"\"" : text;
}

} // namespace

// ---- the fireworks' night sky ------------------------------------------------------------------
void EnvSkyLoadNightTexture(EnvSky*, HGrTexture texture) {
    Record("EnvSkyLoadTexture(%s)", texture ? "texture" : "none");
}

// ---- fireworks -------------------------------------------------------------------------------------
EnvFireworks* EnvFireworksCreate(const HGrTexture textures[4], const char16_t* soundName, uint32_t colorSet) {
    unsigned given = 0;
    for (unsigned i = 0; i < 4; ++i)
        given += textures && textures[i] ? 1 : 0;
    Record("EnvFireworksCreate(%u textures, %s, %u)", given, Narrow(soundName).c_str(), colorSet);
    return new EnvFireworks{colorSet};
}
void EnvFireworksUpdate(EnvFireworks*, float elapsed, const float focus[3], const float*) {
    Record("EnvFireworksUpdate(%g, (%g, %g, %g))", elapsed, focus[0], focus[1], focus[2]);
}
void EnvFireworksRender(EnvFireworks*, TArray<HGrModel>*) {
    Record("EnvFireworksRender");
}
void EnvFireworksDestroy(EnvFireworks* show) {
    Record("EnvFireworksDestroy");
    delete show;
}

// ---- water -----------------------------------------------------------------------------------------
void MapWaterSetPatternFile(void*, const char16_t* name) {
    Record("MapWaterSetPatternFile(%s)", Narrow(name).c_str());
}
void MapWaterSetPerturbationFile(void*, const char16_t* name) {
    Record("MapWaterSetPerturbationFile(%s)", Narrow(name).c_str());
}
void MapWaterUpdate(void*, float elapsed, const float focus[3], const float*, const uint8_t color[3],
                    const MapWaterParams* params, uint32_t*) {
    Record("MapWaterUpdate(%g, (%g, %g, %g), sun %02x%02x%02x, level %g, wind (%.4f, %.4f))", elapsed, focus[0],
           focus[1], focus[2], color[2], color[1], color[0], params->level, params->windX, params->windY);
    s_water.push_back(*params);
}

// ---- the record ------------------------------------------------------------------------------------
unsigned EnvSeamCallCount() {
    return (unsigned)s_calls.size();
}
const char* EnvSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}
void EnvSeamClearCalls() {
    s_calls.clear();
    s_water.clear();
}
unsigned EnvSeamWaterCount() {
    return (unsigned)s_water.size();
}
const MapWaterParams* EnvSeamWater(unsigned index) {
    return index < s_water.size() ? &s_water[index] : nullptr;
}
