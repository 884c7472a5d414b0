// CinematicCliSeams: SEAM for the calls of the cinematic client whose owners have no
// counterpart yet: the map's and the terrain's cinematic modes (map world), the agent
// views' script sounds (agent views) and the downloader's pause (downloader). Each call
// is recorded for the tests until its owner replaces it.
#include "Game/Cinematic/Cli/CinematicCli.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_cineCalls;

void Record(std::string call) {
    if (!s_cineCalls)
        s_cineCalls = new std::vector<std::string>();
    if (s_cineCalls->size() < 100000)
        s_cineCalls->push_back(std::move(call));
}

} // namespace

void MapCinematicBegin() {
    Record("MapCinematicBegin");
}

void MapCinematicEnd() {
    Record("MapCinematicEnd");
}

void MapSetTerrainCinematic(uint32_t on) {
    Record("MapSetTerrainCinematic " + std::to_string(on));
}

void AvAttachSound(uint32_t agent, struct HSoundTag*) {
    Record("AvAttachSound " + std::to_string(agent));
}

void AvDetachSound(uint32_t agent) {
    Record("AvDetachSound " + std::to_string(agent));
}

void DownloadSetCinematicPause(bool paused) {
    Record(std::string("DownloadSetCinematicPause ") + (paused ? "1" : "0"));
}

unsigned CinematicSeamCallCount() {
    return s_cineCalls ? (unsigned)s_cineCalls->size() : 0;
}

const char* CinematicSeamCall(unsigned index) {
    return s_cineCalls && index < s_cineCalls->size() ? (*s_cineCalls)[index].c_str() : nullptr;
}

void CinematicSeamClearCalls() {
    delete s_cineCalls;
    s_cineCalls = nullptr;
}
