// BenchPathMaps: the maps the path benchmarks share, made by the tests' path chunk writer:
// a brick maze, a map of random rectangles that do not touch and a map of random
// rectangular rooms joined along their shared edges, at about 1k, 16k and 200k
// trapezoids (the benchmark argument 1, 16 or 200), and their import into a path object.
#pragma once

#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Fixtures/PathChunkWriter.h"

#include <map>
#include <memory>
#include <utility>

enum BenchPathMapKind { BENCH_PATH_MAZE, BENCH_PATH_RECTANGLES, BENCH_PATH_ROOMS };

struct BenchPathMap {
    PcwMaze map;
    float width, height;
};

// Made once per kind and size and kept for the program's run.
inline const BenchPathMap& BenchPathMapGet(BenchPathMapKind kind, int size) {
    struct Size {
        unsigned mazeSide;
        unsigned rectangles;
        float rectangleMap;
    };
    static const std::map<int, Size> sizes = {
        {1, {32, 1000, 10000}},
        {16, {128, 16000, 40000}},
        {200, {448, 200000, 140000}},
    };
    static std::map<std::pair<int, int>, std::unique_ptr<BenchPathMap>> maps;
    std::unique_ptr<BenchPathMap>& made = maps[{kind, size}];
    if (!made) {
        made = std::make_unique<BenchPathMap>();
        const Size& s = sizes.at(size);
        if (kind == BENCH_PATH_MAZE) {
            made->map = PcwMakeMaze(s.mazeSide, s.mazeSide, 100, 50, 7);
            made->width = s.mazeSide * 100.0f;
            made->height = s.mazeSide * 50.0f;
        } else if (kind == BENCH_PATH_ROOMS) {
            made->map = PcwMakeRooms(s.rectangles, s.rectangleMap, 7);
            made->width = made->height = s.rectangleMap;
        } else {
            made->map = PcwMakeRectangles(s.rectangles, s.rectangleMap, 7);
            made->width = made->height = s.rectangleMap;
        }
    }
    return *made;
}

// The map's plane imported through the path chunk; null when the import fails.
inline Path* BenchPathImport(const BenchPathMap& map) {
    PcwChunk chunk;
    chunk.planes = {map.map.plane};
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {};
    return PathCreateFromData(guid, (uint32_t)bytes.size(), bytes.data(), &progress);
}
