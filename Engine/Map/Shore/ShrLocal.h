// ShrLocal: the shore's insides, for its own files and its tests.
#pragma once

#include "Engine/Gr/Gr.h"
#include "Engine/Map/Shore/Shore.h"

#include <cstdint>

constexpr uint32_t SHR_MAGIC = 0x53484F52;
constexpr uint32_t SHR_VERSION = 3;
constexpr float SHR_CHUNK_DIMS = 3072.0f;
constexpr int32_t SHR_GRID_SIDE = 11;   // storage cells per side
constexpr int32_t SHR_WINDOW_RADIUS = 5; // chunks on each side of the camera's
constexpr uint32_t SHR_MATERIAL_VALIDATE = 1;
constexpr uint32_t SHR_MATERIAL_WORKS = 2;

struct ShrPoint {
    float x, y;
};

struct ShrChain {
    float frequency = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float depth = 0;
    uint32_t loop = 0;
    float opacity = 0;
    uint32_t texWidth = 0, texHeight = 0;
    TArray<char16_t> texture; // the texture's file name with its NUL
    TArray<ShrPoint> points{64};
};

struct ShrCell {
    uint32_t strips = 0;
    TArray<float> periods;
    HGrModel layerA = nullptr;
    HGrModel layerB = nullptr;
};

struct ShrMap {
    float camera[3] = {};
    TArray<ShrChain*> scratch{64};
    int32_t window[4] = {};  // chunks {x0, y0, x1, y1}, y from the map's y0 edge
    int32_t limits[4] = {};
    ShrCell cells[SHR_GRID_SIDE * SHR_GRID_SIDE];
    int32_t gridDims[2] = {SHR_GRID_SIDE, SHR_GRID_SIDE};
    int32_t origin[2] = {}; // the chunk of storage cell 0
    double time = 0;
    float lightDirection[3] = {};
    uint8_t color[3] = {255, 255, 255}; // blue, green, red
    float rect[4] = {};
    uint32_t materialFlags = SHR_MATERIAL_VALIDATE;
    TArray<HGrModel> render{64};
};

struct Shore {
    TArray<ShrChain*> chains{64};
    ShrMap map;
};

// ShrChain.cpp
void ShrChainDestroy(ShrChain* chain);
void ShrChainNormal(const ShrChain* chain, uint32_t index, float normal[2]);
void ShrChainGetTextureDims(ShrChain* chain, uint32_t* width, uint32_t* height);
// ShrMap.cpp
void ShrMapInit(ShrMap* map, const float rect[4]);
void ShrMapRelease(ShrMap* map);
void ShrMapSetCamera(ShrMap* map, const TArray<ShrChain*>& chains, const float position[3]);
void ShrMapMoveWindow(ShrMap* map, const TArray<ShrChain*>& chains, int32_t cx, int32_t cy);
void ShrMapAnimate(ShrMap* map, float elapsed, float waterHeight);
void ShrMapCollectVisible(ShrMap* map);
void ShrCellAnimateLayer(const ShrMap* map, float t, HGrModel layer, unsigned index, bool layerB);
// ShrBuild.cpp
void ShrCellRelease(ShrCell* cell);
void ShrCellBuild(ShrMap* map, ShrCell* cell, const float rect[4], const TArray<ShrChain*>& chains);
// The strip of a chain inside a chunk rectangle, or null (no point of it inside).
HGrGeoset ShrBuildStrip(const float rect[4], ShrChain* chain);
// The vertices and indices ShrBuildStrip hands to the geoset (tests).
struct ShrVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(ShrVertex) == 24);
void ShrBuildStripData(const float rect[4], ShrChain* chain, TArray<ShrVertex>* vertices, TArray<uint16_t>* indices);
// ShrDataImport.cpp
int ShrImport(Shore* shore, uint32_t bytes, const void* data, const char16_t* names);
// Tests: cells holding models.
unsigned ShrMapBuiltCells(const ShrMap* map);
