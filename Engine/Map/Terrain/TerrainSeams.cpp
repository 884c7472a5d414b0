// TerrainSeams: the terrain's answers for its parts still to come (the map's cube maps
// for shiny chunks). Each answers as an empty terrain does, and records the calls the
// terrain object's tests follow, in call order.

#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;

} // namespace

void TrnSeamRecord(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

unsigned TrnSeamCallCount() {
    return (unsigned)s_calls.size();
}

const char* TrnSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}

void TrnSeamClearCalls() {
    s_calls.clear();
}

void TrnReleaseScratch() {
    TrnSeamRecord("TrnReleaseScratch");
    TrnEdgePoolRelease();
    TrnQueryReleaseScratch();
}

// Until the map's cube maps are reached from here, every shiny chunk reflects one grey cube.
HGrTexture TrnTexCubeMapAt(TrnTerrain*, const float*) {
    return GrBuildSolidTexture(0xFF808080);
}
