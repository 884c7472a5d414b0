// Imports a bloated Terrain chunk body written by the fixture writer, over the rectangle
// its dims give from the origin (null when it does not import).
#pragma once

#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"

#include <string>

inline TrnTerrain* TrnImportFixture(const TerrainBloated& bloated) {
    const std::string body = bloated.Body();
    const float rect[4] = {0, 0, bloated.dims[0] * 96.0f, bloated.dims[1] * 96.0f};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const std::u16string names(1, u'\0');
    return TrnImportData(rect, 0, (uint32_t)body.size(), body.data(), names.c_str(), &progress);
}
