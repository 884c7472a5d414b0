// EnvMembers: what the fireworks do with the environment's calls until their own file
// lands: each records the call with its arguments and answers nothing (no models
// appended).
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

// ---- the record ------------------------------------------------------------------------------------
unsigned EnvSeamCallCount() {
    return (unsigned)s_calls.size();
}
const char* EnvSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}
void EnvSeamClearCalls() {
    s_calls.clear();
}
