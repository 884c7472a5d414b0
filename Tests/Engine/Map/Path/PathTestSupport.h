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

// A bloated chunk around the content of tag 8 (the plane count and the planes) a build
// made: no seed points, each plane its own prop, no obstacles, a current build check.
inline std::vector<uint8_t> PathWrapPlanes(const TArray<uint8_t>& content) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    };
    auto tag = [&](uint8_t t, uint32_t size) {
        out.push_back(t);
        u32(size);
    };
    const uint32_t planes = content.Count() >= 4 ? content[0] | content[1] << 8 | content[2] << 16 | content[3] << 24 : 0;
    u32(PATH_MAGIC);
    u32(PATH_VERSION);
    u32(1);
    tag(PATH_TAG_SEED_POINTS, 2);
    out.push_back(0);
    out.push_back(0);
    tag(PATH_TAG_PATH_MAPS, content.Count());
    out.insert(out.end(), content.Data(), content.Data() + content.Count());
    tag(PATH_TAG_PROP_LIST, 2 + 2 * planes);
    out.push_back((uint8_t)planes);
    out.push_back((uint8_t)(planes >> 8));
    for (uint32_t i = 0; i < planes; ++i) {
        out.push_back((uint8_t)i);
        out.push_back((uint8_t)(i >> 8));
    }
    tag(PATH_TAG_OBSTACLES, 6);
    out.insert(out.end(), 6, 0);
    tag(PATH_TAG_BUILD_CHECK, 5);
    u32(0);
    out.push_back(0);
    tag(PATH_TAG_END, 0);
    return out;
}
