// MapStandIn: STAND-IN for the map world's services to the downloader (see Map.h).
// Expansions succeed with no new data unless a test scripts otherwise; every call is
// logged and recorded. Replaced by the map world.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <vector>

namespace {

MapStandInState s_state;
bool s_fileSucceeds = true;
unsigned s_fileCalls = 1;
bool s_textureSucceeds = true;
std::vector<uint8_t> s_textureData;

} // namespace

bool MapBloatFile(uint32_t fileId, uint32_t bytes, const void*, uintptr_t* context) {
    ++s_state.bloatFileCalls;
    s_state.bloatFileId = fileId;
    s_state.bloatFileHadContext = context != nullptr;
    LogMsgAnsi(LOG_DEBUG, "Map: MapBloatFile(%#x, %u)", fileId, bytes);
    // The context counts the calls made so far for this file.
    if (context && ++*context < s_fileCalls)
        return true;
    if (context)
        *context = 0;
    ++s_state.bloatFilesDone;
    return s_fileSucceeds;
}

bool MapBloatTexture(uint32_t bytes, const void*, TArray<uint8_t>* newData) {
    ++s_state.bloatTextureCalls;
    s_state.bloatTextureBytes = bytes;
    LogMsgAnsi(LOG_DEBUG, "Map: MapBloatTexture(%u)", bytes);
    if (newData && !s_textureData.empty())
        ArrayAssign(newData, s_textureData.data(), (unsigned)s_textureData.size());
    return s_textureSucceeds;
}

const MapStandInState* MapStandInGetState() {
    return &s_state;
}

void MapStandInReset() {
    s_state = MapStandInState{};
    s_fileSucceeds = true;
    s_fileCalls = 1;
    s_textureSucceeds = true;
    s_textureData.clear();
}

void MapStandInSetBloat(bool succeed, unsigned callsWithContext) {
    s_fileSucceeds = succeed;
    s_fileCalls = callsWithContext ? callsWithContext : 1;
}

void MapStandInSetBloatTexture(bool succeed, const uint8_t* newData, uint32_t bytes) {
    s_textureSucceeds = succeed;
    s_textureData.assign(newData, newData + (newData ? bytes : 0));
}
