// EnvMembers: the night sky's texture of a fireworks show, recorded until the sky says
// how it joins its layers: the call is recorded with its arguments.
#include "Engine/Map/Environment/EnvLocal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

} // namespace

// ---- the fireworks' night sky ------------------------------------------------------------------
void EnvSkyLoadNightTexture(EnvSky*, HGrTexture texture) {
    Record("EnvSkyLoadTexture(%s)", texture ? "texture" : "none");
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
