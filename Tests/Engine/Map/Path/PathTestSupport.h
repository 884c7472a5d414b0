// What the path suites share: importing writer-made chunks from buffers of their exact
// size (so a read past the end is caught), and the log lines with their severities.
#pragma once

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Fixtures/PathChunkWriter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::pair<int, std::string>> g_pathLines;

inline void PathLinesSink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    g_pathLines.push_back({severity, narrow});
}

struct PathLines {
    PathLines() {
        g_pathLines.clear();
        LogAddSink(PathLinesSink);
    }
    ~PathLines() { LogRemoveSink(PathLinesSink); }
    // The lines that hold `text`, each at its severity.
    std::vector<int> SeveritiesOf(const std::string& text) const {
        std::vector<int> found;
        for (const auto& line : g_pathLines)
            if (line.second.find(text) != std::string::npos)
                found.push_back(line.first);
        return found;
    }
};

inline Path* PathImportBytes(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    if (!bytes.empty())
        memcpy(exact.get(), bytes.data(), bytes.size());
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {1, 2, 3, 4};
    return PathCreateFromData(guid, (uint32_t)bytes.size(), exact.get(), &progress);
}

struct PathOwner {
    Path* path;
    explicit PathOwner(Path* p) : path(p) {}
    ~PathOwner() {
        if (path)
            PathDestroy(path);
    }
    PathOwner(const PathOwner&) = delete;
    PathOwner& operator=(const PathOwner&) = delete;
    Path* operator->() const { return path; }
    const PathMap& Plane(unsigned i) const { return path->staticData->map[i]; }
};

inline MapPoint PathPointAt(float x, float y, uint32_t plane = 0) {
    return MapPoint{x, y, plane, 0};
}

inline PcwChunk PathOnePlaneChunk(const PcwPlane& plane) {
    PcwChunk chunk;
    chunk.planes = {plane};
    chunk.propList = {0};
    return chunk;
}
